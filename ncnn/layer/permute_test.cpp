/*
 * Checks the Permute layer against an index table for all six 3-D orders, and against a plain
 * transpose for 2-D. For each output element the test rebuilds the old (w, h, c) position by
 * inverting the table, so a wrong entry in the layer shows up as a wrong shape or value.
 */
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::random_mat;

TEST(PermuteTest, EveryOrderOfThreeAxes) {
  Mat in = random_mat(3, 5, 3, 4, 1);
  // New (w, h, c) as old axes: 0 = w, 1 = h, 2 = c.
  const int map[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
  for (int order = 0; order < 6; order++) {
    auto layer = testing::make_layer("Permute", "0=" + std::to_string(order));
    Mat out = testing::run1(*layer, in);
    const int size[3] = {in.w, in.h, in.c};
    ASSERT_EQ(out.w, size[map[order][0]]);
    ASSERT_EQ(out.h, size[map[order][1]]);
    ASSERT_EQ(out.c, size[map[order][2]]);
    for (int q = 0; q < out.c; q++)
      for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
          // Writing old[map[k]] = new coordinate inverts the map: for order 3, map {2, 0, 1}, x is
          // the old c, y the old w and q the old h.
          int old[3];
          old[map[order][0]] = x;
          old[map[order][1]] = y;
          old[map[order][2]] = q;
          ASSERT_EQ(at(out, q, y, x), at(in, old[2], old[1], old[0])) << order;
        }
  }
}

TEST(PermuteTest, TransposesTwoDimensionalBlobs) {
  Mat in = random_mat(2, 7, 3, 1, 2);
  // Order 1 swaps w and h, so the 7-wide, 3-high input comes out 3 wide and 7 high.
  auto layer = testing::make_layer("Permute", "0=1");
  Mat out = testing::run1(*layer, in);
  ASSERT_EQ(out.w, 3);
  ASSERT_EQ(out.h, 7);
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(out.row(y)[x], in.row(x)[y]);
}

}  // namespace
}  // namespace ncnn
