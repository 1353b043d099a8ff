// Screen copies over X11: a rectangle of the root window in physical pixels as BGRA (alpha 255,
// rows top-down, stride 4 x width); the part outside the screen is black. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"

namespace qs::platform {

struct BGRAPixels {
  std::vector<uint8_t> Pix;
  int Width = 0, Height = 0;
};

core::Result<BGRAPixels> screenshotBGRA(int left, int top, int right, int bottom);

}  // namespace qs::platform
