/*
 * Splits captured text into lines and measures runes for layout. Each line keeps its rune offset
 * into the whole text, so later cutters can map positions back. Wide runes count as two display
 * cells and all others as one, and blank checks and right trimming help detect empty or padded
 * lines.
 */
#include "core/text/text_lines.h"

#include "core/base/unicode.h"

namespace qs::core {

// The result is never empty: an empty text gives one empty line, and a trailing line feed gives a
// last empty line. For "a\r\nb" the lines are ("a", 0, 2) and ("b", 3, 1).
std::vector<TextLine> SplitLines(std::u32string_view text) {
  std::vector<TextLine> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find(U'\n', start);
    size_t end = nl == std::u32string_view::npos ? text.size() : nl;
    size_t stripped = end;
    while (stripped > start && text[stripped - 1] == U'\r') --stripped;
    lines.push_back(TextLine{text.substr(start, stripped - start), static_cast<int>(start),
                             static_cast<int>(end - start)});
    if (nl == std::u32string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

bool IsWide(char32_t r) {
  // The full-width forms and CJK symbols blocks are wide without asking for the script.
  if (r < 0x1100) return false;  // nothing wide below Hangul Jamo: skip ICU for Latin text
  if ((r >= 0xFF00 && r <= 0xFFEF) || (r >= 0x3000 && r <= 0x303F)) return true;
  switch (ScriptOf(r)) {
    case Script::Han:
    case Script::Hiragana:
    case Script::Katakana:
    case Script::Hangul:
      return true;
    default:
      return r == 0x30FC;  // the prolonged sound mark is Common but drawn as kana
  }
}

int DisplayWidth(std::u32string_view runes) {
  int w = 0;
  for (char32_t r : runes) w += IsWide(r) ? 2 : 1;
  return w;
}

bool IsBlank(std::u32string_view runes) {
  for (char32_t r : runes) {
    if (!IsSpace(r)) return false;
  }
  return true;
}

// Only space, tab and carriage return are removed, a narrower set than the white space IsBlank
// accepts.
std::u32string_view TrimRightBlanks(std::u32string_view runes) {
  size_t n = runes.size();
  while (n > 0 && (runes[n - 1] == U' ' || runes[n - 1] == U'\t' || runes[n - 1] == U'\r')) --n;
  return runes.substr(0, n);
}

}  // namespace qs::core
