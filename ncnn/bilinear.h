// The bilinear tap that image resizing and the Interp layer share.
#pragma once

#include <algorithm>
#include <cmath>

namespace ncnn {

// Source position f in a line of n samples, clamped at the borders as ncnn clamps them: the
// index s of the first sample (s + 1 is the second) and the weight of the second.
inline void bilinear_tap(float f, int n, int& s, float& w) {
  s = static_cast<int>(std::floor(f));
  w = f - s;
  if (s < 0) s = 0, w = 0;
  if (s >= n - 1) s = std::max(n - 2, 0), w = n > 1 ? 1.0f : 0.0f;
}

}  // namespace ncnn
