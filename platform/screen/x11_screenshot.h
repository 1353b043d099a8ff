// Screen copies over X11: a rectangle of the root window in physical pixels as BGRA (alpha 255,
// rows top-down, stride 4 x width); the part outside the screen is black. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "platform/screen/screen.h"
#include "platform/screen/shot.h"

namespace qs::platform {

struct BGRAPixels {
  std::vector<uint8_t> Pix;
  int Width = 0, Height = 0;
};

core::Result<BGRAPixels> screenshotBGRA(int left, int top, int right, int bottom);
// Opens the screenshots' connection now (see OpenOwnDisplay); screenshotBGRA opens it otherwise.
void PrepareScreenshots();
// Lets go of the memory segment kept for a lookup's shots; the next shot makes a new one.
void ReleaseScreenshots();

// Shots of the X11 screen: a rectangle centred on a DIP point, scaled by the DPI there, and moved
// onto the screen where it would reach past its edge.
class X11ShotSource : public ShotSource {
 public:
  explicit X11ShotSource(std::shared_ptr<ScreenSource> screen) : screen_(std::move(screen)) {
    PrepareScreenshots();
  }
  Result<Shot> Grab(double cx, double cy, double halfW, double halfH) override;
  void ReleaseMemory() override { ReleaseScreenshots(); }

 private:
  std::shared_ptr<ScreenSource> screen_;
};

}  // namespace qs::platform
