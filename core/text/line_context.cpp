/*
 * Finds the line that holds a rune index and the nearest non-blank lines above and below it. It
 * scans outward from the index for line feeds, so the cost follows the lines visited rather than
 * the size of the text.
 */
#include "core/text/line_context.h"

#include "core/text/text_lines.h"

namespace qs::core {
namespace {

// Lines are found around the index rather than by splitting the whole text: a capture may
// hold a megabyte of terminal scroll-back.
size_t LineStart(std::u32string_view text, size_t pos) {
  // The search starts one rune back, so a line feed at pos belongs to the line it ends: in ab,
  // line feed, cd, pos 2 gives start 0.
  size_t nl = pos == 0 ? std::u32string_view::npos : text.rfind(U'\n', pos - 1);
  return nl == std::u32string_view::npos ? 0 : nl + 1;
}

size_t LineEnd(std::u32string_view text, size_t pos) {
  size_t nl = text.find(U'\n', pos);
  return nl == std::u32string_view::npos ? text.size() : nl;
}

std::u32string_view Slice(std::u32string_view text, size_t start, size_t end) {
  return text.substr(start, end - start);
}

}  // namespace

LineAround LineContext(std::u32string_view text, int index) {
  LineAround out;
  // The index may equal the size, which is a cursor after the last rune.
  if (index < 0 || static_cast<size_t>(index) > text.size()) return out;
  const size_t start = LineStart(text, static_cast<size_t>(index));
  const size_t end = LineEnd(text, start);
  out.Line = TrimRightBlanks(Slice(text, start, end));
  out.Column = index - static_cast<int>(start);
  // Here e is the start of the line below. The line above runs from its own start up to the line
  // feed at e - 1, which is left out.
  for (size_t e = start; e > 0;) {
    size_t s = LineStart(text, e - 1);
    std::u32string_view line = Slice(text, s, e - 1);
    if (!IsBlank(line)) {
      out.Prev = TrimRightBlanks(line);
      break;
    }
    e = s;
  }
  // Here s is the line feed that ends the line below; the next line starts at s + 1.
  for (size_t s = end; s < text.size();) {
    size_t e = LineEnd(text, s + 1);
    std::u32string_view line = Slice(text, s + 1, e);
    if (!IsBlank(line)) {
      out.Next = TrimRightBlanks(line);
      break;
    }
    s = e;
  }
  return out;
}

}  // namespace qs::core
