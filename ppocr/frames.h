// A label drawn in a thin frame (a key cap, a tag, a button's outline): the recogniser reads the
// frame's sides as brackets or bars around the label.
#pragma once

#include "ppocr/crop.h"
#include "ppocr/types.h"

namespace qs::ppocr {

// A line read with an opening "[", "(" or "|" first and a closing "]", ")" or "|" last loses the
// two when a row of ink runs unbroken from one to the other both above and below the line's
// middle, ending near them: the frame's top and bottom edges. A bracket's arms reach only a little
// way in, and a rule or an underline runs on past the marks.
void MendFrames(Line& line, const Image& img, const LineInk& ink);

}  // namespace qs::ppocr
