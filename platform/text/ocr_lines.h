// Recognised lines with screen geometry, as the capture layer hands them around. Rectangles are
// in DIP on the screen, except for lines recognised from a plain image, which are in its pixels.
#pragma once

#include <string>
#include <vector>

#include "core/base/rect.h"

namespace qs::platform {

using core::Rect;

struct OCRWord {
  std::string Text;
  Rect R;
};

struct OCRLine {
  std::string Text;
  Rect R;
  std::vector<OCRWord> Words;
  std::vector<Rect> Runes;  // one per rune of Text
};

}  // namespace qs::platform
