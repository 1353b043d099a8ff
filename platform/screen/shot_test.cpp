#include "platform/screen/shot.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

// A 4 x 2 BGRA shot with a padded stride over the DIP rectangle (100, 200, 2, 1): pixel (x, y)
// holds B = 10x + y, G = 100 + x, R = 200 + y, A = 7.
Shot paddedShot() {
  const int w = 4, h = 2, stride = 24;
  auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stride) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pix->data() + y * stride + 4 * x;
      p[0] = uint8_t(10 * x + y), p[1] = uint8_t(100 + x), p[2] = uint8_t(200 + y), p[3] = 7;
    }
  Shot s;
  s.Pix = pix;
  s.Width = w, s.Height = h, s.Stride = stride;
  s.Fmt = ppocr::Format::BGRA;
  s.Frame = {100, 200, 2, 1};
  return s;
}

TEST(Shot, CopiesAndCropsKeepPixelsApartFromStridePadding) {
  const Shot s = paddedShot();
  // RGBA with alpha 255, padding dropped.
  Shot rgba = s.rgba();
  ASSERT_EQ(rgba.Stride, 16);
  const uint8_t* p = rgba.Pix->data() + 16 + 4 * 3;  // (3, 1)
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{201, 103, 31, 255}));

  struct Case {
    Rect region;
    int w, h;
    std::vector<int> first;  // RGBA of the crop's (0, 0)
  } cases[] = {
      {{100.5, 200.5, 1, 0.5}, 2, 1, {201, 101, 11, 255}},  // inside: pixels (1..2, 1)
      {{99, 199, 10, 10}, 4, 2, {200, 100, 0, 255}},        // larger than the shot: clamped
      {{300, 300, 5, 5}, 1, 1, {0, 0, 0, 255}},             // outside: one black pixel
  };
  for (const auto& c : cases) {
    Shot crop = Crop(s, c.region);
    ASSERT_EQ(crop.Width, c.w) << c.region.X;
    ASSERT_EQ(crop.Height, c.h) << c.region.X;
    const uint8_t* q = crop.Pix->data();
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), c.first) << c.region.X;
  }

  // Same format, alpha kept.
  auto same = CopyPixels(s.Img(), {1, 0, 3, 2}, ppocr::Format::BGRA, false);
  ASSERT_EQ(same.size(), 16u);
  EXPECT_EQ((std::vector<int>{same[8], same[9], same[10], same[11]}), (std::vector<int>{11, 101, 201, 7}));
}

}  // namespace
}  // namespace qs::platform
