/*
 * Stretches an image of packed 4-byte pixels by separable cubic convolution. AxisTaps works out,
 * once per axis, each target sample's first source index and four weights. ResampleCubic applies
 * them along source rows into a float buffer, then down its columns into out. StretchSharpness
 * picks the kernel's parameter from the cut's height, and 0 leaves the resize to the runtime.
 */
#include "ppocr/resample.h"

#include <algorithm>
#include <cmath>

namespace qs::ppocr {

namespace {

// Cubic convolution kernel with parameter a: 1 at x = 0, 0 at every other integer, with negative
// lobes between 1 and 2 when a is negative, and 0 from 2 on.
double Cubic(double x, double a) {
  x = std::abs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

// The four taps of each target sample along an axis of n samples: the first source index
// (clamped when read) and the weights, the target pixels' centres mapped onto the source's.
struct Taps {
  std::vector<int> First;
  std::vector<float> W;  // four per target sample
};

Taps AxisTaps(int n, int tn, double a) {
  Taps t;
  t.First.resize(static_cast<size_t>(tn));
  t.W.resize(static_cast<size_t>(tn) * 4);
  const double scale = static_cast<double>(n) / tn;
  for (int i = 0; i < tn; ++i) {
    // The target pixel's centre in source coordinates. Stretching 16 to 48 maps target 0 to -1/3,
    // so first is -2, and the taps -2, -1 and 0 all read pixel 0 once clamped.
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre)) - 1;
    t.First[i] = first;
    for (int k = 0; k < 4; ++k)
      t.W[static_cast<size_t>(i) * 4 + k] = static_cast<float>(Cubic(first + k - centre, a));
  }
  return t;
}

}  // namespace

void ResampleCubic(const uint8_t* pix, int w, int h, int stride, int tw, int th, double a,
                   std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(std::max(tw, 0)) * std::max(th, 0) * 4, 0);
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
  const Taps xs = AxisTaps(w, tw, a), ys = AxisTaps(h, th, a);
  // Rows first, kept unrounded for the columns' pass.
  const size_t rowLen = static_cast<size_t>(tw) * 4;
  // Zero-initialised, because the row pass adds into it with +=.
  std::vector<float> rows(rowLen * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = pix + static_cast<size_t>(y) * stride;
    float* dst = &rows[static_cast<size_t>(y) * rowLen];
    for (int x = 0; x < tw; ++x) {
      const float* wt = &xs.W[static_cast<size_t>(x) * 4];
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = src + 4 * static_cast<size_t>(std::clamp(xs.First[x] + k, 0, w - 1));
        for (int c = 0; c < 4; ++c) dst[4 * x + c] += wt[k] * p[c];
      }
    }
  }
  for (int y = 0; y < th; ++y) {
    const float* wt = &ys.W[static_cast<size_t>(y) * 4];
    const float* r[4];
    for (int k = 0; k < 4; ++k)
      r[k] = &rows[static_cast<size_t>(std::clamp(ys.First[y] + k, 0, h - 1)) * rowLen];
    uint8_t* dst = out->data() + static_cast<size_t>(y) * rowLen;
    for (size_t i = 0; i < rowLen; ++i) {
      const float v = wt[0] * r[0][i] + wt[1] * r[1][i] + wt[2] * r[2][i] + wt[3] * r[3][i];
      // The kernel's negative lobes can push a sum below 0 or above 255 beside sharp edges, so it
      // is rounded and clamped.
      dst[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

double StretchSharpness(int h, bool faint) {
  if (h < kStretchBelow) return kStretchSharpness;
  return h < kMildStretchBelow && !faint ? kMildStretchSharpness : 0;
}

}  // namespace qs::ppocr
