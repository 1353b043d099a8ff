// Pure steps of the accessibility capture: the paragraph around an offset cut from a bounded
// window of text, and the pointer-near-word test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/text/capture.h"
#include "platform/screen/dpi.h"
#include "platform/text/word_picking.h"

namespace qs::platform {

// Runes read on each side of the offset; the paragraph keeps at most kAXParagraphRunes of them.
inline constexpr int kAXWindowRunes = 3000;
inline constexpr int kAXParagraphRunes = 3000;
// How far outside the word box the pointer may be, in physical pixels.
inline constexpr int kWordSlackPx = 4;

struct AXParagraph {
  std::u32string Text;
  int Offset = 0;
};

// Lines no longer than this may be a paragraph wrapped by hand (a plain text file), where a
// line feed ends a display line, not the paragraph; a longer one is a paragraph of its own that
// the widget wraps.
inline constexpr int kHandWrappedRunes = 100;

// CR LF and lone CR become LF (offset shifted with them), the text is cut to the paragraph
// holding the offset, and that to kAXParagraphRunes around it. A line feed ends the paragraph,
// unless the text breaks its lines inside paragraphs: an element that is one paragraph (a web
// page's, its lines broken by hand), or short lines that a blank line sets apart from the rest,
// as a plain text file's paragraphs stand. The paragraph is then those short lines, up to a blank
// line, and which of them join is the reflow rule's to say.
AXParagraph ParagraphAround(std::u32string_view window, int offset, bool oneParagraph = false);

// False when the point lies outside the box grown by the slack on each side.
bool NearWordBox(const PxRect& box, PxPoint p);

// The offset of the character at the point among count characters from their boxes alone, for a
// toolkit that answers no point query: the text runs down in lines, left to right within a line,
// so the line and then the character are found by halving (some 2 log2(count) boxes asked for).
// None when the point lies above or below every line or between two; beside a line, its nearest
// end (the caller's word-box test sends a far point away). box gives none for a character that has
// no box; such a character counts with the line before it.
std::optional<int> OffsetFromBoxes(int count, const std::function<std::optional<PxRect>(int)>& box,
                                   PxPoint p);

// The capture from a paragraph and offset with method "UIA"; the word box (if any) in DIP.
// "光标处没有词" when no word is there.
core::Result<core::Capture> AXCaptureFromText(const AXParagraph& p, const WordCheck& isWord = {});

}  // namespace qs::platform
