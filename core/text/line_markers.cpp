/*
 * Classifies how a display line starts. FrameOf trims terminal frame runes off both ends, and
 * MarkerEnd skips the leading list markers inside that content. StartsPrompt and StartsItem test
 * the content for a shell prompt or a list item. Callers get the content from FrameOf first and
 * pass it to the other three, which read the line only inside it.
 */
#include "core/text/line_markers.h"

#include "core/base/unicode.h"

namespace qs::core {
namespace {

bool IsAsciiMarker(char32_t r) {
  return r == U'-' || r == U'*' || r == U'+' || r == U'>' || r == U'$' || r == U'%' || r == U'#';
}

// Keyboard symbols sit in the arrow and technical ranges but name keys, not list items.
bool IsKeySymbol(char32_t r) {
  switch (r) {
    case U'⌘':
    case U'⌥':
    case U'⌃':
    case U'⇧':
    case U'⇪':
    case U'⌫':
    case U'⌦':
    case U'⏎':
    case U'↩':
    case U'⇥':
    case U'⎋':
      return true;
    default:
      return false;
  }
}

// Besides the listed bullets, any rune in the arrow, technical, geometric-shape and dingbat blocks
// counts, except keyboard key symbols.
bool IsGlyph(char32_t r) {
  if (r == U'•' || r == U'‣' || r == U'◦' || r == U'·' || r == U'›' || r == U'»') return true;
  bool inRange = (r >= 0x2190 && r <= 0x21FF) || (r >= 0x2300 && r <= 0x23FF) ||
                 (r >= 0x25A0 && r <= 0x25FF) || (r >= 0x2700 && r <= 0x27BF);
  return inRange && !IsKeySymbol(r);
}

// The content starts with the rune and a space.
bool StartsWithSpaced(std::u32string_view line, LineContent c, char32_t r) {
  // Needs at least two content runes, so a lone marker at the end of the content never matches.
  return c.Start + 1 < c.End && line[c.Start] == r && line[c.Start + 1] == U' ';
}

}  // namespace

bool IsFrameRune(char32_t r) {
  return IsSpace(r) || r == U'|' || (r >= 0x2500 && r <= 0x259F);
}

LineContent FrameOf(std::u32string_view line) {
  size_t start = 0, end = line.size();
  while (start < end && IsFrameRune(line[start])) ++start;
  while (end > start && IsFrameRune(line[end - 1])) --end;
  return LineContent{start, end};
}

size_t MarkerEnd(std::u32string_view line, LineContent content) {
  size_t pos = content.Start;
  while (pos < content.End) {
    char32_t r = line[pos];
    size_t len = 1;
    // A run of up to six # counts as one marker, so ## Title gives 3, the position after the
    // space. With seven, the seventh # is not white space, so the run is no marker.
    if (r == U'#') {
      while (len < 6 && pos + len < content.End && line[pos + len] == U'#') ++len;
    }
    // ASCII markers need white space after them inside the content, so -5 or #tag stay text.
    // Glyphs need none.
    if (IsAsciiMarker(r)) {
      if (pos + len >= content.End || !IsSpace(line[pos + len])) break;
    } else if (!IsGlyph(r)) {
      break;
    }
    pos += len;
    while (pos < content.End && IsFrameRune(line[pos])) ++pos;
  }
  return pos;
}

bool StartsPrompt(std::u32string_view line, LineContent content) {
  for (char32_t r : {U'$', U'%', U'❯', U'›'}) {
    if (StartsWithSpaced(line, content, r)) return true;
  }
  return false;
}

bool StartsItem(std::u32string_view line, LineContent content) {
  if (StartsPrompt(line, content)) return true;
  if (StartsWithSpaced(line, content, U'–') || StartsWithSpaced(line, content, U'—')) return true;
  if (MarkerEnd(line, content) > content.Start) return true;
  size_t pos = content.Start;
  while (pos < content.End && pos - content.Start < 4 && IsDigit(line[pos])) ++pos;
  size_t digits = pos - content.Start;
  if (digits == 0 || digits > 3 || pos + 1 >= content.End) return false;
  char32_t mark = line[pos];
  return (mark == U')' || mark == U'.' || mark == U'、') && line[pos + 1] == U' ';
}

}  // namespace qs::core
