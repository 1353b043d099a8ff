/*
 * Finds a word inside a text and splits the text into rich-text spans around it, and cuts long
 * texts for display. Both strings are turned into runes first, so every index and count is in code
 * points, never UTF-8 bytes. findWord returns a rune index, and highlightSpans turns that index
 * back into three UTF-8 pieces.
 */
#include "app/ui/highlight.h"

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::app {

namespace {

// Only a letter or digit that is not a wide rune can join a match to its neighbour, so "AI" in
// "用AI翻译" still counts as a whole word.
bool isWordRune(char32_t r) {
  return (core::IsLetter(r) || core::IsDigit(r)) && !isWideRune(r);
}

}  // namespace

bool isWideRune(char32_t r) {
  switch (core::ScriptOf(r)) {
    case core::Script::Han:
    case core::Script::Hiragana:
    case core::Script::Katakana:
    case core::Script::Hangul:
      return true;
    default:
      return false;
  }
}

bool runesEqualFold(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  // Equal runes pass without folding; otherwise both are lowered, so 'C' matches 'c'.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && core::ToLower(a[i]) != core::ToLower(b[i])) return false;
  return true;
}

int findWord(std::u32string_view text, std::u32string_view word) {
  if (word.empty() || word.size() > text.size()) return -1;
  int first = -1;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (!runesEqualFold(text.substr(i, word.size()), word)) continue;
    // The first match of any kind is kept as the fallback. In "concat" the match at 3 has 'n'
    // before it, so the loop ends and 3 is returned.
    if (first < 0) first = int(i);
    size_t end = i + word.size();
    bool openBefore = i == 0 || !isWordRune(text[i - 1]);
    bool openAfter = end == text.size() || !isWordRune(text[end]);
    if (openBefore && openAfter) return int(i);
  }
  return first;
}

std::vector<ui::Span> highlightSpans(std::string_view text, std::string_view word, const Palette& p) {
  std::u32string t = core::ToRunes(text), w = core::ToRunes(word);
  int i = findWord(t, w);
  // Without a match the text goes back as it came, untouched by the rune round trip.
  if (i < 0) return {ui::Span{.text = std::string(text)}};
  size_t at = size_t(i), end = at + w.size();
  return {
      ui::Span{.text = core::FromRunes(std::u32string_view(t).substr(0, at))},
      ui::Span{.text = core::FromRunes(std::u32string_view(t).substr(at, w.size())),
               .weight = 650,
               .color = p.text,
               .bg = p.highlight,
               .bgRadius = 3},
      ui::Span{.text = core::FromRunes(std::u32string_view(t).substr(end))},
  };
}

std::string shorten(std::string_view text, size_t n) {
  std::u32string r = core::ToRunes(text);
  // n counts runes, so "网络连接失败了" with n = 6 keeps six characters and never splits a UTF-8
  // sequence.
  if (r.size() <= n) return std::string(text);
  return core::FromRunes(std::u32string_view(r).substr(0, n)) + "…";
}

}  // namespace qs::app
