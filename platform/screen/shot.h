// Screenshots of screen rectangles that can be recognised into paragraph blocks, cropped and
// compared. A Shot is never modified once made and may be shared between tasks.
#pragma once

#include <string>
#include <vector>

#include "platform/capture/ocr_capture.h"
#include "platform/text/region_blocks.h"

namespace qs::platform {

// The DIP rectangle r of the screen.
Result<Shot> GrabScreen(ShotSource& shots, const Rect& r);
// The blocks of a DIP region of the shot, each with its colours.
Result<std::vector<Block>> RecognizeShot(OCRCapture& ocr, const Shot& shot, const Rect& region);
// The pixels of a DIP region as RGBA, at least 1 x 1.
Shot Crop(const Shot& shot, const Rect& region);
bool Same(const Shot& a, const Shot& b);
RGBA ShotAt(const Shot& shot, int x, int y);

}  // namespace qs::platform
