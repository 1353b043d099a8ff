/*
 * Tests for the InnerProduct layer, each checked against a double-precision reference. The first
 * maps each row of a 2-D blob through the weights and bias. The second stores the weights as
 * halves and compares 1-D and 2-D inputs, on one and three threads, with float math on the
 * half-rounded weights. The third flattens a padded 3-D blob, clamps the result and rejects a
 * short input. Every test writes its weight bytes as a tagged weight blob followed by the raw
 * bias, in the order make_layer's ModelBin reads them.
 */
#include <algorithm>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::put_raw;
using testing::put_tagged;
using testing::random_mat;
using testing::random_vec;

TEST(InnerProductTest, MapsRowsOfTwoDimensionalBlobs) {
  const int in = 120, out = 333, rows = 11;  // odd sizes leave SIMD tails
  auto w = random_vec(static_cast<size_t>(in) * out, 1, 0.2f);
  auto b = random_vec(out, 2);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  // 2=39960 is in * out = 120 * 333, the weight count the tagged blob must hold.
  auto layer = testing::make_layer("InnerProduct", "0=333 1=1 2=39960", bin);
  ASSERT_TRUE(layer);
  Mat x = random_mat(2, in, rows, 1, 3);
  Mat y = testing::run1(*layer, x, 3);
  ASSERT_EQ(y.dims, 2);
  ASSERT_EQ(y.w, out);
  ASSERT_EQ(y.h, rows);
  for (int r = 0; r < rows; r++)
    for (int o = 0; o < out; o++) {
      double s = b[o];
      // Weights are laid out [out][in], so output o's weights start at o * in.
      for (int i = 0; i < in; i++) s += x.row(r)[i] * w[o * in + i];
      ASSERT_NEAR(y.row(r)[o], s, 1e-4);
    }
}

// Weights kept as halves, over more outputs than one widened slice: both blob forms give what
// float32 gives on the rounded weights.
TEST(InnerProductTest, HalfWeightsMatchRoundedWeights) {
  if (!has_f16c()) GTEST_SKIP() << "no F16C: weights stay float32";
  const int in = 40, out = 700, rows = 5;
  auto w = random_vec(static_cast<size_t>(in) * out, 1, 0.2f);
  auto b = random_vec(out, 2);
  const auto wr = testing::rounded_to_half(w);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  // The last argument lets the layer keep its weights as halves, so the reference must use wr, not
  // w.
  auto layer = testing::make_layer("InnerProduct", "0=700 1=1 2=28000", bin, true);
  ASSERT_TRUE(layer);
  for (int dims : {2, 1}) {
    Mat x = random_mat(dims, in, dims == 2 ? rows : 1, 1, 3);
    // One thread takes every slice in turn; three take shares of them.
    for (int threads : {1, 3}) {
      Mat y = testing::run1(*layer, x, threads);
      ASSERT_EQ(y.w, out);
      for (int r = 0; r < (dims == 2 ? rows : 1); r++)
        for (int o = 0; o < out; o++) {
          double s = b[o];
          // Rows are read from data at a stride of in, which covers both the 1-D case (one row)
          // and the 2-D case.
          for (int i = 0; i < in; i++) s += x.data[r * in + i] * wr[o * in + i];
          ASSERT_NEAR(y.data[r * out + o], s, 1e-4)
              << "dims " << dims << " threads " << threads << " row " << r << " out " << o;
        }
    }
  }
}

TEST(InnerProductTest, FlattensOtherBlobs) {
  // A 3-D blob with padded channel planes: 3 x 5 x 2 = 30 inputs.
  auto w = random_vec(30 * 7, 4);
  auto b = random_vec(7, 5);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  // 2=210 is 30 * 7; the reference expects 9=3 with its two values -0.5 and 0.5 to clamp every
  // output to [-0.5, 0.5].
  auto layer = testing::make_layer("InnerProduct", "0=7 1=1 2=210 9=3 -23310=2,-0.5,0.5", bin);
  ASSERT_TRUE(layer);
  Mat x = random_mat(3, 3, 5, 2, 6);
  // Flattening drops the channel padding, so flat.data[i] lines up with weight column i.
  Mat flat = x.flattened();
  Mat y = testing::run1(*layer, x);
  ASSERT_EQ(y.dims, 1);
  ASSERT_EQ(y.w, 7);
  for (int o = 0; o < 7; o++) {
    double s = b[o];
    for (int i = 0; i < 30; i++) s += flat.data[i] * w[o * 30 + i];
    EXPECT_NEAR(y.data[o], std::clamp(s, -0.5, 0.5), 1e-5);
  }
  std::vector<Mat> tops;
  // A 29-value input against 30 weights per output must fail rather than read past the blob.
  EXPECT_NE(testing::run_layer(*layer, {random_mat(1, 29, 1, 1, 1)}, tops), 0);
}

}  // namespace
}  // namespace ncnn
