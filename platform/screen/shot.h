// Screenshots of screen rectangles that can be recognised into paragraph blocks, cropped and
// compared. A Shot is never modified once made and may be shared between tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/error.h"
#include "core/base/rect.h"
#include "platform/text/region_blocks.h"
#include "ppocr/types.h"

namespace qs::platform {

using core::Rect;
using core::Result;

// A screenshot (pixels shared, never modified once made) and the DIP area of the screen it shows.
struct Shot {
  std::shared_ptr<const std::vector<uint8_t>> Pix;
  int Width = 0, Height = 0, Stride = 0;
  ppocr::Format Fmt = ppocr::Format::BGRA;
  Rect Frame;

  ppocr::Image Img() const;
  // An RGBA copy (or the image itself when it already is RGBA), alpha 255.
  Shot rgba() const;
};

// Takes a screenshot centred on a DIP point with DIP half sizes; a source that knows the screen's
// edges may move it onto the screen where it would reach past them (Frame says where it is).
class ShotSource {
 public:
  virtual ~ShotSource() = default;
  virtual Result<Shot> Grab(double cx, double cy, double halfW, double halfH) = 0;
  // Gives back what is kept between shots to make the next one quick: an idle program holds none.
  virtual void ReleaseMemory() {}
};

// The pixels of a shot that a DIP region covers, clamped to the shot: [X0, X1) x [Y0, Y1).
struct PixelBox {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};
PixelBox PixelsOf(const Shot& shot, const Rect& region);

// A tight copy (stride 4 x width) of a box of the image in format `to`; alpha 255 when opaque,
// else the image's own.
std::vector<uint8_t> CopyPixels(const ppocr::Image& img, const PixelBox& box, ppocr::Format to, bool opaque);

class OCRCapture;

// The DIP rectangle r of the screen.
Result<Shot> GrabScreen(ShotSource& shots, const Rect& r);
// The blocks of a DIP region of the shot, each with its colours.
Result<std::vector<Block>> RecognizeShot(OCRCapture& ocr, const Shot& shot, const Rect& region);
// The pixels of a DIP region as RGBA, at least 1 x 1.
Shot Crop(const Shot& shot, const Rect& region);
bool Same(const Shot& a, const Shot& b);
RGBA ShotAt(const Shot& shot, int x, int y);

}  // namespace qs::platform
