/*
 * Reshapes a 5x7x3 blob with padded channels (105 values) into 1-, 2- and 3-D shapes and compares
 * flattened output with flattened input, so padding on either side cannot hide reordering. It also
 * checks a runtime failure and a refused load.
 */
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::random_mat;

TEST(ReshapeTest, KeepsValueOrderAcrossShapes) {
  struct Case {
    const char* params;
    int dims, w, h, c;
  };
  const Case cases[] = {
      {"0=-1", 1, 105, 1, 1},      {"0=15 1=-1", 2, 15, 7, 1},    {"0=0 1=-1", 2, 5, 21, 1},
      {"0=5 1=7 2=3", 3, 5, 7, 3}, {"0=-1 1=1 2=7", 3, 15, 1, 7},
  };
  Mat in = random_mat(3, 5, 7, 3, 1);  // padded channels: cstep > w * h
  Mat flat = in.flattened();
  for (const auto& c : cases) {
    auto layer = testing::make_layer("Reshape", c.params);
    ASSERT_TRUE(layer) << c.params;
    Mat out = testing::run1(*layer, in);
    ASSERT_EQ(out.dims, c.dims) << c.params;
    ASSERT_EQ(out.w, c.w) << c.params;
    ASSERT_EQ(out.h, c.h) << c.params;
    ASSERT_EQ(out.c, c.c) << c.params;
    Mat of = out.flattened();
    for (int i = 0; i < 105; i++) ASSERT_EQ(of.data[i], flat.data[i]) << c.params;
  }
  auto bad = testing::make_layer("Reshape", "0=4 1=-1");
  std::vector<Mat> tops;
  EXPECT_NE(testing::run_layer(*bad, {in}, tops), 0);  // 105 is not a multiple of 4
  // Two sizes to infer are refused at load, so no layer is made.
  EXPECT_FALSE(testing::make_layer("Reshape", "0=-1 1=-1"));
}

}  // namespace
}  // namespace ncnn
