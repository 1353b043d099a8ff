/*
 * Tests Interp's nearest and bilinear resizes pixel by pixel against direct references. Integer
 * scales must repeat source pixels, including when added onto an existing blob through
 * forward_add. Non-integer sizes must pick the floor of the source position, bilinear must use
 * half-pixel centres, and an unknown resize type must be refused. Layers are built from param text
 * alone, with no weights.
 */
#include <cmath>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::random_mat;

TEST(InterpTest, NearestIntegerScalesRepeatPixels) {
  // A width of 23 is not a multiple of any of the scales' kernel widths, so runs of repeats cross
  // SIMD-unfriendly sizes.
  Mat in = random_mat(3, 23, 6, 3, 1);
  for (int scale : {2, 4, 8}) {
    auto layer = testing::make_layer(
        "Interp", "0=1 1=" + std::to_string(scale) + ".0 2=" + std::to_string(scale) + ".0");
    ASSERT_TRUE(layer);
    Mat out = testing::run1(*layer, in, 2);
    ASSERT_EQ(out.w, 23 * scale);
    ASSERT_EQ(out.h, 6 * scale);
    for (int q = 0; q < 3; q++)
      for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) ASSERT_EQ(at(out, q, y, x), at(in, q, y / scale, x / scale));
  }
}

// Added onto a blob of the top's size (a feature pyramid's sum): the blob plus the top, at
// scales whose runs of repeats have a kernel of their own and one that has none.
TEST(InterpTest, NearestAddsOntoABlobOfTheTopsSize) {
  Mat in = random_mat(3, 13, 5, 3, 1);
  // Scale 3 passes the integer-factor check but has no repeat kernel, so it covers the general
  // loop.
  for (int scale : {2, 3, 4, 8}) {
    auto layer = testing::make_layer(
        "Interp", "0=1 1=" + std::to_string(scale) + ".0 2=" + std::to_string(scale) + ".0");
    ASSERT_TRUE(layer);
    const Mat before = random_mat(3, 13 * scale, 5 * scale, 3, 2);
    // acc is a copy, so before stays intact as the reference for the sum.
    Mat acc = before.clone();
    Option opt;
    opt.num_threads = 2;
    ThreadPool pool(2);
    // forward_add is called directly with its own pool, because run_layer only calls forward.
    ASSERT_TRUE(layer->forward_add({in}, acc, RunContext{&opt, &pool}));
    for (int q = 0; q < 3; q++)
      for (int y = 0; y < acc.h; y++)
        for (int x = 0; x < acc.w; x++)
          ASSERT_EQ(at(acc, q, y, x), at(before, q, y, x) + at(in, q, y / scale, x / scale))
              << "scale " << scale << " at " << q << "," << y << "," << x;
  }
}

// Sizes that are no whole multiple: some source rows and columns repeat, others are skipped.
TEST(InterpTest, NearestOtherSizesPickTheFloorOfTheSourcePosition) {
  Mat in = random_mat(3, 6, 5, 2, 3);
  struct Case {
    int oh, ow;
  };
  for (const Case c : {Case{7, 9}, Case{8, 12}, Case{3, 4}, Case{10, 13}}) {
    auto layer =
        testing::make_layer("Interp", "0=1 3=" + std::to_string(c.oh) + " 4=" + std::to_string(c.ow));
    ASSERT_TRUE(layer);
    Mat out = testing::run1(*layer, in, 2);
    ASSERT_EQ(out.w, c.ow);
    ASSERT_EQ(out.h, c.oh);
    for (int q = 0; q < 2; q++)
      for (int y = 0; y < c.oh; y++)
        for (int x = 0; x < c.ow; x++)
          ASSERT_EQ(at(out, q, y, x), at(in, q, y * 5 / c.oh, x * 6 / c.ow)) << c.oh << "x" << c.ow;
  }
}

TEST(InterpTest, BilinearUsesHalfPixelCentres) {
  Mat in = random_mat(3, 5, 4, 2, 2);
  auto layer = testing::make_layer("Interp", "0=2 3=7 4=9");
  Mat out = testing::run1(*layer, in);
  ASSERT_EQ(out.w, 9);
  ASSERT_EQ(out.h, 7);
  // The reference clamps negative positions to 0, e.g. x=0 with n=5 and on=9 gives 0.5 * 5 / 9 -
  // 0.5 = -0.22, so it reads column 0 at weight 0.
  auto coord = [](int i, int n, int on, int& i0, float& f) {
    float s = (i + 0.5f) * n / on - 0.5f;
    s = std::max(s, 0.0f);
    i0 = std::min(static_cast<int>(std::floor(s)), n - 1);
    f = s - i0;
  };
  for (int q = 0; q < 2; q++)
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 9; x++) {
        int x0, y0;
        float fx, fy;
        coord(x, 5, 9, x0, fx);
        coord(y, 4, 7, y0, fy);
        int x1 = std::min(x0 + 1, 4), y1 = std::min(y0 + 1, 3);
        float want = (at(in, q, y0, x0) * (1 - fx) + at(in, q, y0, x1) * fx) * (1 - fy) +
                     (at(in, q, y1, x0) * (1 - fx) + at(in, q, y1, x1) * fx) * fy;
        EXPECT_NEAR(at(out, q, y, x), want, 1e-5f);
      }
}

TEST(InterpTest, RejectsUnsupportedModes) {
  // resize_type 3 is outside 1 and 2, so make_layer returns null.
  EXPECT_FALSE(testing::make_layer("Interp", "0=3 1=2.0 2=2.0"));
}

}  // namespace
}  // namespace ncnn
