// Pure steps of the accessibility capture: the paragraph around an offset cut from a bounded
// window of text, and the pointer-near-word test.
#pragma once

#include <string>
#include <string_view>

#include "core/capture.h"
#include "core/error.h"
#include "platform/screen/dpi.h"
#include "platform/text/word_picking.h"

namespace qs::platform {

// Runes read on each side of the offset; the paragraph keeps at most kAxParagraphRunes of them.
inline constexpr int kAxWindowRunes = 3000;
inline constexpr int kAxParagraphRunes = 3000;
// How far outside the word box the pointer may be, in physical pixels.
inline constexpr int kWordSlackPx = 4;

struct AxParagraph {
  std::u32string Text;
  int Offset = 0;
};

// CR LF and lone CR become LF (offset shifted with them), the text is cut to the line-feed-bounded
// paragraph holding the offset, and that to kAxParagraphRunes around it.
AxParagraph paragraphAround(std::u32string_view window, int offset);

// False when the point lies outside the box grown by the slack on each side.
bool nearWordBox(const PxRect& box, PxPoint p);

// The capture from a paragraph and offset with method "UIA"; the word box (if any) in DIP.
// "光标处没有词" when no word is there.
core::Result<core::Capture> axCaptureFromText(const AxParagraph& p, const WordCheck& isWord = {});

}  // namespace qs::platform
