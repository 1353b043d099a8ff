// Stretching cuts to the recogniser's height, on small images of known content.
#include "ppocr/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace qs::ppocr {
namespace {

TEST(ResampleCubic, FlatColourStaysFlat) {
  // Taps past the edges take the edge's pixel, and rows are read by the stride, not past the
  // pixels into its padding.
  const struct {
    int W, H, TW, TH;
    double A;
  } cases[] = {{1, 1, 16, 48, -0.5}, {2, 2, 9, 48, -0.75}, {5, 3, 17, 48, -0.5}, {40, 17, 113, 48, -0.75}};
  const uint8_t colour[4] = {10, 200, 30, 255};
  for (const auto& c : cases) {
    const int stride = c.W * 4 + 12;
    std::vector<uint8_t> pix(static_cast<size_t>(stride) * c.H, 0);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        std::copy(colour, colour + 4, &pix[static_cast<size_t>(y) * stride + 4 * x]);
    std::vector<uint8_t> out;
    ResampleCubic(pix.data(), c.W, c.H, stride, c.TW, c.TH, c.A, &out);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.TW) * c.TH * 4);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], colour[i % 4]) << c.W << "x" << c.H << " at " << i;
  }
}

TEST(ResampleCubic, StrokeStaysInPlaceAndBackgroundWhite) {
  // One dark column and row on white, stretched three times: the darkest output sits where the
  // source pixel's centre maps to, and the kernel's ring past white is clipped, not wrapped.
  const int w = 12, h = 10, scale = 3, sx = 5, sy = 4;
  std::vector<uint8_t> pix(static_cast<size_t>(w) * h * 4, 255);
  for (int y = 0; y < h; ++y) std::fill_n(&pix[(static_cast<size_t>(y) * w + sx) * 4], 3, 20);
  for (int x = 0; x < w; ++x) std::fill_n(&pix[(static_cast<size_t>(sy) * w + x) * 4], 3, 20);
  for (double a : {-0.5, -0.75}) {
    std::vector<uint8_t> out;
    ResampleCubic(pix.data(), w, h, w * 4, w * scale, h * scale, a, &out);
    auto at = [&](int x, int y) { return out[(static_cast<size_t>(y) * w * scale + x) * 4]; };
    const int row = 1;  // away from the dark row
    int darkest = 0;
    for (int x = 0; x < w * scale; ++x)
      if (at(x, row) < at(darkest, row)) darkest = x;
    EXPECT_EQ(darkest, (2 * sx + 1) * scale / 2) << a;
    EXPECT_LE(at(darkest, row), 30) << a;
    for (int y = 0; y < h * scale; ++y) {
      for (int x = 0; x < w * scale; ++x) {
        if (std::abs(x - darkest) > 4 && std::abs(y - (2 * sy + 1) * scale / 2) > 4) {
          ASSERT_EQ(at(x, y), 255) << a << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qs::ppocr
