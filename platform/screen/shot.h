// Screenshots of screen rectangles that can be recognised into paragraph blocks, cropped and
// compared. A Shot is never modified once made and may be shared between tasks.
#pragma once

#include <string>
#include <vector>

#include "platform/capture/ocr_capture.h"
#include "platform/text/region_blocks.h"

namespace qs::platform {

// The X11 screen: a rectangle centred on a DIP point, scaled by the DPI there.
class X11ShotSource : public ShotSource {
 public:
  Result<OcrShot> Grab(double cx, double cy, double halfW, double halfH) override;
};
Result<OcrShot> grabShot(double cx, double cy, double halfW, double halfH);

using Shot = OcrShot;

Result<Shot> GrabScreen(const Rect& r);
// The blocks of a DIP region of the shot, each with its colours.
Result<std::vector<Block>> RecognizeShot(OCRCapture& ocr, const Shot& shot, const Rect& region);
// The pixels of a DIP region as RGBA, at least 1 x 1.
OcrShot Crop(const Shot& shot, const Rect& region);
bool Same(const Shot& a, const Shot& b);
RGBA ShotAt(const Shot& shot, int x, int y);

}  // namespace qs::platform
