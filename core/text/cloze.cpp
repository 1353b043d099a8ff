/*
 * Blanks one word out of a sentence for a cloze card. The sentence is scanned left to right for a
 * case-folded match, and a match with no word character on either side wins over the first match
 * found inside a longer word. The blank then also takes in the letters that follow the match, so
 * an inflected ending disappears with it.
 */
#include "core/text/cloze.h"

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::core {

namespace {

// Letters of alphabetic scripts, up to but not including the CJK blocks.
bool Alphabetic(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') ||
         (r >= 0x80 && r <= 0x2E7F);
}

bool WordChar(char32_t r) {
  // Apostrophes and hyphens join words, so "don" in "don't" counts only as a partial match.
  return r == '\'' || r == '-' || Alphabetic(r);
}

bool MatchAt(const std::u32string& s, const std::u32string& w, size_t at) {
  for (size_t i = 0; i < w.size(); ++i) {
    // Runes are compared one for one, so a match always spans exactly as many runes as the word.
    if (SimpleFold(s[at + i]) != SimpleFold(w[i])) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, bool> Cloze(std::string_view sentence, std::string_view word) {
  const std::u32string w = ToRunes(word);
  if (w.empty()) return {std::string(sentence), false};
  const std::u32string s = ToRunes(sentence);
  size_t found = std::u32string::npos;
  size_t partial = std::u32string::npos;
  for (size_t i = 0; i + w.size() <= s.size(); ++i) {
    if (!MatchAt(s, w, i)) continue;
    const bool before = i > 0 && WordChar(s[i - 1]);
    const bool after = i + w.size() < s.size() && WordChar(s[i + w.size()]);
    // A clean match ends the scan at once. Otherwise only the first partial match is kept as a
    // fallback.
    if (!before && !after) {
      found = i;
      break;
    }
    if (partial == std::u32string::npos) partial = i;
  }
  if (found == std::u32string::npos) found = partial;
  if (found == std::u32string::npos) return {std::string(sentence), false};
  // Hide an inflected ending too ("walk" in "walked").
  size_t end = found + w.size();
  while (end < s.size() && Alphabetic(s[end])) ++end;
  std::u32string out = s.substr(0, found);
  out += U"____";
  out += s.substr(end);
  return {FromRunes(out), true};
}

}  // namespace qs::core
