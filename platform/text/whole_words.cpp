#include "platform/text/whole_words.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"

namespace qs::platform {

namespace {

bool Hiragana(char32_t r) {
  return core::ScriptOf(r) == core::Script::Hiragana;
}

bool AllHiragana(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), Hiragana);
}

bool AnyHan(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), core::IsHan);
}

// Right after a stem these start a particle or the copula, not an inflection
// (日本|に|います, 家|で|した, 私|は|した).
constexpr std::array<char32_t, 10> kParticleStarts = {U'は', U'を', U'が', U'の', U'へ',
                                                      U'と', U'も', U'や', U'に', U'で'};

// How conjugated verbs and adjectives end; a tail that ends otherwise stops before a particle.
constexpr std::array<std::u32string_view, 20> kInflectionEnds = {
    U"ます", U"ました", U"ません", U"ましょう", U"た", U"だ", U"て", U"で", U"ない", U"たい",
    U"ば",   U"う",     U"る",     U"く",       U"す", U"つ", U"ぬ", U"ぶ", U"む",   U"い"};

constexpr int kMaxTailRunes = 8;

bool EndsAsInflection(std::u32string_view s) {
  return std::any_of(kInflectionEnds.begin(), kInflectionEnds.end(), [&](std::u32string_view e) {
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
  });
}

// The index one past the last word that joins the stem at words[k].
size_t TailEnd(std::u32string_view text, const std::vector<core::Span>& words, size_t k) {
  const core::Span& stem = words[k];
  if (!AnyHan(stem.Text) || core::ScriptOf(stem.Text.back()) == core::Script::Katakana) return k + 1;
  size_t last = k + 1;
  int tail = 0;
  for (size_t j = k + 1; j < words.size(); ++j) {
    const core::Span& w = words[j];
    if (w.Start != words[j - 1].End || !AllHiragana(w.Text)) break;
    if (j == k + 1 && std::ranges::find(kParticleStarts, w.Text[0]) != kParticleStarts.end()) break;
    tail += w.End - w.Start;
    if (tail > kMaxTailRunes) break;
    // The stem's own kana count too: 読み + ました ends as ます does.
    std::u32string_view joined = text.substr(stem.Start, w.End - stem.Start);
    if (EndsAsInflection(joined)) last = j + 1;
  }
  return last;
}

}  // namespace

core::Span JoinInflection(std::u32string_view text, const std::vector<core::Span>& words, int index) {
  for (size_t k = 0; k < words.size();) {
    size_t e = TailEnd(text, words, k);
    int s = words[k].Start, end = words[e - 1].End;
    if (index >= s && index < end) return {s, end, std::u32string(text.substr(s, end - s))};
    k = e;
  }
  return {};
}

core::Span LongestDictionaryWord(std::u32string_view text, const core::Span& word, const WordCheck& isWord) {
  if (!isWord) return word;
  const int n = static_cast<int>(text.size());
  // The run of Han runes around the word bounds every candidate.
  int runStart = word.Start, runEnd = word.End;
  while (runStart > 0 && core::IsHan(text[runStart - 1]) && word.End - (runStart - 1) <= kMaxDictWordRunes)
    --runStart;
  while (runEnd < n && core::IsHan(text[runEnd]) && runEnd + 1 - word.Start <= kMaxDictWordRunes) ++runEnd;
  const int own = word.End - word.Start;
  for (int len = std::min(kMaxDictWordRunes, runEnd - runStart); len > own; --len) {
    // Leftmost first: a reader's eye runs that way.
    for (int s = std::max(runStart, word.End - len); s <= word.Start && s + len <= runEnd; ++s) {
      std::u32string_view cand = text.substr(s, len);
      if (isWord(cand)) return {s, s + len, std::u32string(cand)};
    }
  }
  return word;
}

std::vector<int> MissingSentenceSpaces(std::u32string_view text) {
  std::vector<int> out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != U'.' || !core::IsUpper(text[i + 1]) || !core::IsLower(text[i - 1])) continue;
    // A word of at least two letters before it: "e.g.Then" is no sentence end.
    if (i < 2 || !core::IsLetter(text[i - 2])) continue;
    out.push_back(static_cast<int>(i + 1));
  }
  return out;
}

}  // namespace qs::platform
