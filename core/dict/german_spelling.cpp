#include "core/dict/german_spelling.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"

namespace qs::core {

namespace {

// One place of a word that may have been read for another letter: Len runes from the place, to
// be read as To.
struct Change {
  size_t At = 0, Len = 1;
  char32_t To = 0;
};

bool isVowel(char32_t r) {
  switch (ToLower(r)) {
    case U'a':
    case U'e':
    case U'i':
    case U'o':
    case U'u':
    case U'ä':
    case U'ö':
    case U'ü':
      return true;
    default:
      return false;
  }
}

// The umlaut an a, o or u stands for, if it may stand for one there: not the u of au or eu (no
// German word spells äü or eü), nor either letter of a doubled vowel (aa, oo stay).
std::optional<char32_t> umlautAt(const std::u32string& w, size_t i) {
  static constexpr std::pair<char32_t, char32_t> kUmlauts[] = {{U'a', U'ä'}, {U'o', U'ö'}, {U'u', U'ü'},
                                                               {U'A', U'Ä'}, {U'O', U'Ö'}, {U'U', U'Ü'}};
  const char32_t r = w[i];
  const char32_t prev = i > 0 ? ToLower(w[i - 1]) : 0, next = i + 1 < w.size() ? ToLower(w[i + 1]) : 0;
  if (ToLower(r) == U'u' && (prev == U'a' || prev == U'e')) return std::nullopt;
  if (prev == ToLower(r) || next == ToLower(r)) return std::nullopt;
  for (auto [from, to] : kUmlauts)
    if (r == from) return to;
  return std::nullopt;
}

// Every place of the word that may have lost its letter, in order.
std::vector<Change> changesOf(const std::u32string& w) {
  std::vector<Change> out;
  for (size_t i = 0; i < w.size(); ++i) {
    if (auto u = umlautAt(w, i)) out.push_back({i, 1, *u});
    // Small text's ü can come out as "ui", its dots read as the dot of an i; not in au, eu.
    const char32_t prev = i > 0 ? ToLower(w[i - 1]) : 0;
    if ((w[i] == U'u' || w[i] == U'U') && i + 1 < w.size() && w[i + 1] == U'i' && prev != U'a' &&
        prev != U'e')
      out.push_back({i, 2, w[i] == U'u' ? U'ü' : U'Ü'});
    // ß follows a vowel, never begins a word; the models read it as B or as ss.
    if (i == 0) continue;
    if (!isVowel(w[i - 1])) continue;
    if (w[i] == U'B' && IsLower(w[i - 1])) out.push_back({i, 1, U'ß'});
    if (w[i] == U's' && i + 1 < w.size() && w[i + 1] == U's') out.push_back({i, 2, U'ß'});
  }
  return out;
}

// The spellings from the changes from index k on, each change taken or not; changes that
// overlap one taken are skipped. Stops once more than the limit are made.
void spell(const std::u32string& w, const std::vector<Change>& cs, size_t k, size_t from, std::u32string& cur,
           std::vector<std::u32string>& out) {
  if (out.size() > kMaxGermanSpellings + 1) return;  // the word itself is among them
  if (k == cs.size()) {
    cur.append(w, from, std::u32string::npos);
    out.push_back(cur);
    cur.resize(cur.size() - (w.size() - from));
    return;
  }
  const Change& c = cs[k];
  spell(w, cs, k + 1, from, cur, out);
  if (c.At < from) return;
  const size_t mark = cur.size();
  cur.append(w, from, c.At - from);
  cur.push_back(c.To);
  spell(w, cs, k + 1, c.At + c.Len, cur, out);
  cur.resize(mark);
}

bool isWordRune(char32_t r) {
  return IsLetter(r) || IsMark(r);
}

// A headword with one of the endings of German's cases and verbs that a dictionary keys no form
// for ("warmen", "großen"; for a spelling put back, "süße" too). Not -e for a word as read:
// "Strasse" is no "Strass" with an ending. Not -er: it makes plurals that take an umlaut
// ("Hauser" is "Häuser", not "Haus" with an ending).
bool headwordWithEnding(std::string_view word, const HeadwordCheck& isHeadword, bool asRead) {
  static constexpr std::string_view kEndings[] = {"en", "em", "es", "e"};
  for (std::string_view e : kEndings) {
    if (!word.ends_with(e) || (asRead && e == "e")) continue;
    const std::string_view stem = word.substr(0, word.size() - e.size());
    if (RuneCount(stem) >= 3 && isHeadword(stem)) return true;
  }
  return false;
}

}  // namespace

bool SpeltAsHeadword(std::string_view headword, std::string_view word) {
  if (headword == word) return true;
  const std::u32string h = ToRunes(headword), w = ToRunes(word);
  if (h.size() != w.size() || w.empty() || !IsUpper(w[0])) return false;
  if (ToLower(std::u32string_view(h)) != ToLower(std::u32string_view(w))) return false;
  // A capital first letter, or capitals throughout.
  return std::u32string_view(h).substr(1) == std::u32string_view(w).substr(1) ||
         std::all_of(w.begin(), w.end(), [](char32_t r) { return !IsLower(r); });
}

std::vector<std::string> GermanSpellings(std::string_view word) {
  const std::u32string w = ToRunes(word);
  const std::vector<Change> cs = changesOf(w);
  if (cs.empty()) return {};
  std::vector<std::u32string> all;
  std::u32string cur;
  spell(w, cs, 0, 0, cur, all);
  if (all.size() > kMaxGermanSpellings + 1) return {};
  std::vector<std::string> out;
  for (const auto& s : all)
    if (s != w) out.push_back(FromRunes(s));
  return out;
}

std::string RestoreGermanWord(std::string_view word, const HeadwordCheck& isHeadword) {
  std::vector<std::string> spellings = GermanSpellings(word);
  if (spellings.empty() || isHeadword(word) || headwordWithEnding(word, isHeadword, true))
    return std::string(word);
  // The one spelling that is a headword; failing any, the one that is a headword with an ending.
  for (bool ending : {false, true}) {
    std::optional<std::string> found;
    for (auto& s : spellings) {
      if (!(ending ? headwordWithEnding(s, isHeadword, false) : isHeadword(s))) continue;
      if (found) return std::string(word);
      found = std::move(s);
    }
    if (found) return std::move(*found);
  }
  return std::string(word);
}

std::string RestoreGermanWords(std::string_view text, const HeadwordCheck& isHeadword) {
  const std::u32string runes = ToRunes(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < runes.size();) {
    if (!isWordRune(runes[i])) {
      AppendUtf8(out, runes[i++]);
      continue;
    }
    size_t end = i;
    while (end < runes.size() && isWordRune(runes[end])) ++end;
    out += RestoreGermanWord(FromRunes(std::u32string_view(runes).substr(i, end - i)), isHeadword);
    i = end;
  }
  return out;
}

std::string RestoreGermanText(std::string_view text, const HeadwordCheck& isHeadword) {
  if (DetectTextLang(text) != "de") return std::string(text);
  return RestoreGermanWords(text, isHeadword);
}

Capture RestoreGermanCapture(Capture c, const HeadwordCheck& isHeadword) {
  if (DetectTextLang(c.Sentence + "\n" + c.Line) != "de") return c;
  std::map<std::string, bool, std::less<>> asked;
  const HeadwordCheck once = [&](std::string_view w) {
    auto it = asked.find(w);
    if (it == asked.end()) it = asked.emplace(std::string(w), isHeadword(w)).first;
    return it->second;
  };
  for (std::string* s : {&c.Token, &c.Line, &c.PrevLine, &c.NextLine, &c.Sentence, &c.Paragraph})
    *s = RestoreGermanWords(*s, once);
  return c;
}

}  // namespace qs::core
