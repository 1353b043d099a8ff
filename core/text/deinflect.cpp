/*
 * Produces base-form candidates from suffix tables. English uses fixed stripping rules, Korean
 * strips a particle or an ending from the word itself, and Japanese runs a depth-first search that
 * chains conjugation rules. ForEachCandidate is the single path. For Japanese it hands each
 * candidate to the visitor as soon as it is made, while the English and Korean lists are built
 * whole and then visited in order. deinflect collects everything with a visitor that never stops.
 */
#include "core/text/deinflect.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::core {
namespace {

using Rule = std::pair<std::string_view, std::string_view>;  // suffix -> replacement

// Table order decides how soon a common base form is found: keep it.
constexpr std::array<Rule, 137> kJapaneseRules = {{
    {"ませんでした", "ます"},
    {"ました", "ます"},
    {"ません", "ます"},
    {"ましょう", "ます"},
    {"なかった", "ない"},
    {"なくて", "ない"},
    {"なければ", "ない"},
    {"たかった", "たい"},
    {"たくない", "たい"},
    {"した", "する"},
    {"して", "する"},
    {"しない", "する"},
    {"します", "する"},
    {"しよう", "する"},
    {"される", "する"},
    {"させる", "する"},
    {"できる", "する"},
    {"すれば", "する"},
    {"し", "する"},
    {"する", ""},
    {"来た", "来る"},
    {"来て", "来る"},
    {"来ない", "来る"},
    {"来ます", "来る"},
    {"きた", "くる"},
    {"きて", "くる"},
    {"こない", "くる"},
    {"きます", "くる"},
    {"った", "う"},
    {"った", "つ"},
    {"った", "る"},
    {"って", "う"},
    {"って", "つ"},
    {"って", "る"},
    {"んだ", "ぬ"},
    {"んだ", "ぶ"},
    {"んだ", "む"},
    {"んで", "ぬ"},
    {"んで", "ぶ"},
    {"んで", "む"},
    {"いた", "く"},
    {"いて", "く"},
    {"いだ", "ぐ"},
    {"いで", "ぐ"},
    {"行った", "行く"},
    {"行って", "行く"},
    {"わない", "う"},
    {"かない", "く"},
    {"がない", "ぐ"},
    {"さない", "す"},
    {"たない", "つ"},
    {"なない", "ぬ"},
    {"ばない", "ぶ"},
    {"まない", "む"},
    {"らない", "る"},
    {"います", "う"},
    {"きます", "く"},
    {"ぎます", "ぐ"},
    {"します", "す"},
    {"ちます", "つ"},
    {"にます", "ぬ"},
    {"びます", "ぶ"},
    {"みます", "む"},
    {"ります", "る"},
    {"えば", "う"},
    {"けば", "く"},
    {"げば", "ぐ"},
    {"せば", "す"},
    {"てば", "つ"},
    {"ねば", "ぬ"},
    {"べば", "ぶ"},
    {"めば", "む"},
    {"れば", "る"},
    {"おう", "う"},
    {"こう", "く"},
    {"ごう", "ぐ"},
    {"そう", "す"},
    {"とう", "つ"},
    {"のう", "ぬ"},
    {"ぼう", "ぶ"},
    {"もう", "む"},
    {"ろう", "る"},
    {"える", "う"},
    {"ける", "く"},
    {"げる", "ぐ"},
    {"せる", "す"},
    {"てる", "つ"},
    {"ねる", "ぬ"},
    {"べる", "ぶ"},
    {"める", "む"},
    {"われる", "う"},
    {"かれる", "く"},
    {"がれる", "ぐ"},
    {"される", "す"},
    {"たれる", "つ"},
    {"ばれる", "ぶ"},
    {"まれる", "む"},
    {"られる", "る"},
    {"わせる", "う"},
    {"かせる", "く"},
    {"がせる", "ぐ"},
    {"たせる", "つ"},
    {"ばせる", "ぶ"},
    {"ませる", "む"},
    {"らせる", "る"},
    {"い", "う"},
    {"き", "く"},
    {"ぎ", "ぐ"},
    {"し", "す"},
    {"ち", "つ"},
    {"に", "ぬ"},
    {"び", "ぶ"},
    {"み", "む"},
    {"り", "る"},
    {"た", "る"},
    {"て", "る"},
    {"ない", "る"},
    {"ます", "る"},
    {"たい", "る"},
    {"よう", "る"},
    {"られる", "る"},
    {"させる", "る"},
    {"れば", "る"},
    {"ろ", "る"},
    {"", "る"},
    {"かった", "い"},
    {"くない", "い"},
    {"くて", "い"},
    {"ければ", "い"},
    {"く", "い"},
    {"さ", "い"},
    {"だった", ""},
    {"です", ""},
    {"でした", ""},
    {"だ", ""},
    {"な", ""},
    {"に", ""},
}};

// from(text, 0) applies one rule and depth 3 returns before a fourth, so a chain holds at most
// three rule applications.
constexpr int kJapaneseMaxDepth = 3;
// Checked only as a call to from begins, so a loop already running can push the total past this
// count.
constexpr size_t kJapaneseMaxCandidates = 80;

// Every particle that ends the word adds one candidate, in table order. For a word ending in 에서는,
// the stem without the whole particle comes before the one that keeps 에서.
constexpr std::array<std::string_view, 27> kKoreanParticles = {
    "에서는", "에게서", "으로는", "에서", "에게", "한테", "께서", "까지", "부터",
    "보다",   "처럼",   "으로",   "은",   "는",   "이",   "가",   "을",   "를",
    "의",     "에",     "로",     "와",   "과",   "도",   "만",   "랑",   "이랑",
};

// A matching ending's stem gets its replacement appended: 공부했습니다 gives 공부하다 first, and the later
// 습니다 rule adds 공부했다.
constexpr std::array<Rule, 32> kKoreanEndings = {{
    {"했습니다", "하다"}, {"합니다", "하다"}, {"했어요", "하다"}, {"해요", "하다"},   {"했다", "하다"},
    {"한다", "하다"},     {"하는", "하다"},   {"하고", "하다"},   {"해서", "하다"},   {"하면", "하다"},
    {"한", "하다"},       {"할", "하다"},     {"해", "하다"},     {"었습니다", "다"}, {"았습니다", "다"},
    {"습니다", "다"},     {"ㅂ니다", "다"},   {"었어요", "다"},   {"았어요", "다"},   {"어요", "다"},
    {"아요", "다"},       {"었다", "다"},     {"았다", "다"},     {"는다", "다"},     {"는", "다"},
    {"고", "다"},         {"지", "다"},       {"면", "다"},       {"서", "다"},       {"게", "다"},
    {"은", "다"},         {"을", "다"},
}};

// Adds s unless it is already listed.
void addUnique(std::vector<std::string>& out, std::string s) {
  // A linear search keeps the first position of a duplicate, so the order of first appearance is
  // the order of trying.
  if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
}

// The suffix matches and leaves something before it.
bool strips(std::string_view text, std::string_view suffix) {
  // Strictly longer, so a word that is only a particle or an ending, such as 은, gives no empty
  // candidate.
  return text.size() > suffix.size() && text.ends_with(suffix);
}

// Irregular rules carry their own stem (行った -> 行く, した -> する, きた -> くる), so a suffix may make
// up the whole text; an empty result is never a candidate.
bool stripsJapanese(std::string_view text, std::string_view suffix) {
  return !text.empty() && text.ends_with(suffix);
}

// Depth first over the rules, each candidate offered as soon as it is made. True once visit
// stops the search.
struct JapaneseSearch {
  const std::function<bool(const std::string&)>& visit;
  // ForEachCandidate seeds this with the word itself, so the input never comes back, and a form
  // reached by two rule paths is offered once.
  std::unordered_set<std::string> seen;
  size_t made = 0;

  // Each new candidate is visited and then expanded before the next rule is tried. For 行った, rule
  // った→う gives 行う, and everything derived from 行う comes before 行つ.
  bool from(const std::string& text, int depth) {
    if (depth >= kJapaneseMaxDepth || made >= kJapaneseMaxCandidates) return false;
    for (const auto& [suffix, repl] : kJapaneseRules) {
      if (!stripsJapanese(text, suffix)) continue;
      std::string next = text.substr(0, text.size() - suffix.size());
      next += repl;
      // Rules with an empty replacement can empty the text, as する→"" does on する. Empty results and
      // repeats are skipped without being counted.
      if (next.empty() || !seen.insert(next).second) continue;
      ++made;
      // A true from visit, or from any deeper call, unwinds the whole search at once.
      if (visit(next) || from(next, depth + 1)) return true;
    }
    return false;
  }
};

}  // namespace

std::vector<std::string> deinflect(std::string_view lang, std::string_view word) {
  std::vector<std::string> out;
  ForEachCandidate(lang, word, [&](const std::string& c) {
    out.push_back(c);
    return false;
  });
  return out;
}

bool ForEachCandidate(std::string_view lang, std::string_view word,
                      const std::function<bool(const std::string&)>& visit) {
  if (lang == "ja") {
    JapaneseSearch search{visit, {std::string(word)}};
    return search.from(std::string(word), 0);
  }
  std::vector<std::string> all;
  if (lang == "en") all = stemCandidates(word);
  if (lang == "ko") all = deinflectKorean(word);
  // any_of stops at the first candidate visit accepts. A code other than exactly "en", "ja" or
  // "ko" leaves the list empty and returns false.
  return std::any_of(all.begin(), all.end(), visit);
}

std::vector<std::string> stemCandidates(std::string_view word) {
  // Lowercased first, so "Cats" gives "cat". Candidates under two bytes are dropped, so "is" gives
  // nothing.
  const std::string w = ToLowerUtf8(word);
  std::vector<std::string> out;
  auto add = [&](std::string s) {
    if (s.size() >= 2) addUnique(out, std::move(s));
  };
  auto without = [&](std::string_view suffix) { return w.substr(0, w.size() - suffix.size()); };

  if (w.ends_with("'s")) {
    add(without("'s"));
  } else if (w.ends_with("\u2019s")) {
    add(without("\u2019s"));
  }
  // The order of these checks sets priority: "studies" gives study, then studie from the bare s,
  // then studi from es.
  if (w.ends_with("ies")) add(without("ies") + "y");
  if (w.ends_with("s")) add(without("s"));
  if (w.ends_with("es")) add(without("es"));
  for (std::string_view suffix : {std::string_view("ed"), std::string_view("ing")}) {
    if (!w.ends_with(suffix)) continue;
    const std::string stem = without(suffix);
    // The ed and ing endings each offer the bare stem, the stem plus e, and, when the last two
    // runes are the same letter, the stem with one of them dropped: stopped gives stopp, stoppe,
    // stop.
    add(stem);
    add(stem + "e");
    if (stem.size() >= 3) {
      const std::u32string runes = ToRunes(stem);
      if (runes.size() >= 2 && runes[runes.size() - 1] == runes[runes.size() - 2] && IsLetter(runes.back())) {
        add(FromRunes(std::u32string_view(runes).substr(0, runes.size() - 1)));
      }
    }
  }
  if (w.ends_with("ly")) add(without("ly"));
  return out;
}

std::vector<std::string> deinflectJapanese(std::string_view word) {
  return deinflect("ja", word);
}

std::vector<std::string> deinflectKorean(std::string_view word) {
  std::vector<std::string> out;
  for (std::string_view particle : kKoreanParticles) {
    if (strips(word, particle)) addUnique(out, std::string(word.substr(0, word.size() - particle.size())));
  }
  // Endings are matched against the unchanged word, not against stems from particles, so 먹었다 gives
  // 먹다 directly through 었다.
  for (const auto& [suffix, repl] : kKoreanEndings) {
    if (!strips(word, suffix)) continue;
    std::string base = std::string(word.substr(0, word.size() - suffix.size())) + std::string(repl);
    if (base != word) addUnique(out, std::move(base));
  }
  return out;
}

}  // namespace qs::core
