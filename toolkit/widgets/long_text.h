// A text that may grow long (a streamed answer): laid out as blocks of bounded length, each
// its own text element, so a frame lays out again only the block that changed and the cost
// of a growing text does not depend on what is already shown. UI thread only.
#pragma once

#include <string_view>
#include <vector>

#include "toolkit/view/frame.h"

namespace qs::ui {

inline constexpr size_t kLongTextBlock = 2048;  // bytes

// Where the blocks of text end (byte offsets, the last one text.size()): greedily from the
// start, each at most `block` bytes, ending after a line break, else after a space or a
// Chinese punctuation mark, else before a character. A block's end depends only on the text
// up to it, so blocks already shown keep their ends as the text grows. Pure.
std::vector<size_t> LongTextBlocks(std::string_view text, size_t block = kLongTextBlock);

// The text in its blocks, in a column styled by `column` (gap 0 keeps one paragraph's look);
// each block takes `text` as its style.
Ref LongText(Frame& f, std::string_view text, const Style& textStyle, const Style& column = {});

}  // namespace qs::ui
