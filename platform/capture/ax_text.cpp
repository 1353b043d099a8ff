/*
 * Turns accessibility text and character boxes into a capture. ParagraphAround normalises line
 * ends in a window of text while keeping the offset on the same character. It takes the line, or
 * the run of short lines, around that offset and clips it to kAXParagraphRunes. AXCaptureFromText
 * picks the word at the offset. NearWordBox tests a point against a word box with slack.
 * OffsetFromBoxes finds the character under a point by binary search over the character boxes.
 */
#include "platform/capture/ax_text.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "platform/text/word_picking.h"

namespace qs::platform {

AXParagraph ParagraphAround(std::u32string_view window, int offset, bool oneParagraph) {
  // An offset equal to the window's size means the end of the text.
  offset = std::clamp(offset, 0, static_cast<int>(window.size()));
  std::u32string text;
  text.reserve(window.size());
  int at = 0;
  for (size_t i = 0; i < window.size(); ++i) {
    // Maps the offset into the normalised text. For "a\r\nb", offset 1 (the \r) and offset 2 (the
    // \n) both map to 1, the single \n kept.
    if (static_cast<int>(i) == offset) at = static_cast<int>(text.size());
    char32_t r = window[i];
    if (r == U'\r') {
      // CRLF becomes one \n; a lone \r becomes \n.
      if (i + 1 < window.size() && window[i + 1] == U'\n') continue;
      r = U'\n';
    }
    text.push_back(r);
  }
  // The loop never reaches an offset equal to the size, so it is set here.
  if (offset == static_cast<int>(window.size())) at = static_cast<int>(text.size());
  // The line [start, end) around at; then the short non-blank lines beside it.
  auto lineStart = [&](size_t i) {
    // The search starts at i-1, so an index sitting on a \n belongs to the line that ends there.
    size_t lf = i > 0 ? text.rfind(U'\n', i - 1) : std::u32string::npos;
    return lf == std::u32string::npos ? 0 : lf + 1;
  };
  auto lineEnd = [&](size_t i) {
    size_t lf = text.find(U'\n', i);
    return lf == std::u32string::npos ? text.size() : lf;
  };
  auto blank = [&](size_t from, size_t to) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(to),
                       [](char32_t r) { return core::IsSpace(r); });
  };
  auto wrapped = [&](size_t from, size_t to) {
    // A line counts only when it is short (at most kHandWrappedRunes) and not all spaces.
    return to - from <= static_cast<size_t>(kHandWrappedRunes) && !blank(from, to);
  };
  size_t start = lineStart(at), end = lineEnd(at);
  // A long line around the offset is taken alone; only a short one may join its short neighbours.
  if (wrapped(start, end)) {
    size_t top = start, bottom = end;
    while (top > 0 && wrapped(lineStart(top - 1), top - 1)) top = lineStart(top - 1);
    while (bottom < text.size() && wrapped(bottom + 1, lineEnd(bottom + 1))) bottom = lineEnd(bottom + 1);
    // A blank line between text, not an empty one at its start or end (a final line feed).
    const bool blankAbove = top > 0 && lineStart(top - 1) > 0 && blank(lineStart(top - 1), top - 1);
    const bool blankBelow =
        bottom < text.size() && lineEnd(bottom + 1) < text.size() && blank(bottom + 1, lineEnd(bottom + 1));
    // The run of short lines is used only when oneParagraph is set or a blank line sets it apart.
    // Otherwise the single line stays.
    if (oneParagraph || blankAbove || blankBelow) start = top, end = bottom;
  }
  std::u32string_view para = std::u32string_view(text).substr(start, end - start);
  // The offset is passed relative to the chosen text's start.
  auto clipped = clipAround(para, at - static_cast<int>(start), kAXParagraphRunes);
  return {std::move(clipped.Text), clipped.Offset};
}

bool NearWordBox(const PxRect& box, PxPoint p) {
  return p.X >= box.Left - kWordSlackPx && p.X <= box.Right + kWordSlackPx && p.Y >= box.Top - kWordSlackPx &&
         p.Y <= box.Bottom + kWordSlackPx;
}

core::Result<core::Capture> AXCaptureFromText(const AXParagraph& p, const WordCheck& isWord) {
  auto pick = fromText(p.Text, p.Offset, "UIA", isWord);
  if (!pick) return core::Fail("光标处没有词");
  return pick->C;
}

std::optional<int> OffsetFromBoxes(int count, const std::function<std::optional<PxRect>(int)>& box,
                                   PxPoint p) {
  // The first offset in [lo, hi) where before(offset) turns false; before holds for a prefix.
  auto firstNot = [](int lo, int hi, auto before) {
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (before(mid))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  // A character with no box stands where the last one with a box before it stands.
  auto boxAt = [&](int i) -> std::optional<PxRect> {
    // Looks back through at most four positions, i down to i-3.
    for (int j = i; j >= 0 && j > i - 4; --j)
      if (auto b = box(j)) return b;
    return std::nullopt;
  };
  auto above = [&](int i) {
    auto b = boxAt(i);
    // A box ending at or above the point's y is above it; a character with no box found counts as
    // above too.
    return !b || b->Bottom <= p.Y;
  };
  // The first character not wholly above the point: its line is the candidate.
  const int first = firstNot(0, count, above);
  if (first >= count) return std::nullopt;
  const std::optional<PxRect> line = boxAt(first);
  // No such character, or the point lies above that line (in a gap between lines): no offset.
  if (!line || line->Top > p.Y) return std::nullopt;
  const int middle = (line->Top + line->Bottom) / 2;
  // The line ends at the first character whose top reaches the line's middle.
  const int end = firstNot(first, count, [&](int i) {
    auto b = boxAt(i);
    return !b || b->Top < middle;
  });
  const int at = firstNot(first, end, [&](int i) {
    auto b = boxAt(i);
    return !b || b->Right <= p.X;
  });
  // When the point is right of the whole line, at equals end. For characters 10..19, at is 20 and
  // 19 is returned.
  return std::min(at, end - 1);
}

}  // namespace qs::platform
