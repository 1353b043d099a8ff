#include <algorithm>
#include <cmath>
#include <string>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::blobs_near;
using testing::put_raw;
using testing::put_tagged;
using testing::random_mat;
using testing::random_vec;

struct ConvCase {
  int c, w, h, out, kw, kh, sw, sh, pl, pr, pt, pb, dil, group, act;
};

float act_ref(float v, int act) {
  switch (act) {
    case 1:
      return std::max(v, 0.0f);
    case 3:
      return std::min(std::max(v, -1.0f), 1.5f);
    case 4:
      return 1 / (1 + std::exp(-v));
    case 6:
      return v * std::min(std::max(v / 6 + 0.5f, 0.0f), 1.0f);
  }
  return v;
}

std::string act_params(int act) {
  if (act == 3) return " 9=3 -23310=2,-1.0,1.5";
  if (act == 6) return " 9=6 -23310=2,0.1666667,0.5";
  return " 9=" + std::to_string(act);
}

Mat conv_ref(const Mat& in, const ConvCase& k, const std::vector<float>& w, const std::vector<float>& b) {
  int ekw = k.dil * (k.kw - 1) + 1, ekh = k.dil * (k.kh - 1) + 1;
  int ow = (in.w + k.pl + k.pr - ekw) / k.sw + 1;
  int oh = (in.h + k.pt + k.pb - ekh) / k.sh + 1;
  Mat out = Mat::create3(ow, oh, k.out);
  int ig = k.c / k.group, og = k.out / k.group;
  for (int o = 0; o < k.out; o++) {
    int g = o / og;
    for (int y = 0; y < oh; y++)
      for (int x = 0; x < ow; x++) {
        double s = b[o];
        for (int i = 0; i < ig; i++)
          for (int ky = 0; ky < k.kh; ky++)
            for (int kx = 0; kx < k.kw; kx++) {
              int sy = y * k.sh + ky * k.dil - k.pt, sx = x * k.sw + kx * k.dil - k.pl;
              if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w) continue;
              s += w[((static_cast<size_t>(o) * ig + i) * k.kh + ky) * k.kw + kx] *
                   testing::at(in, g * ig + i, sy, sx);
            }
        out.channel(o)[y * ow + x] = act_ref(static_cast<float>(s), k.act);
      }
  }
  return out;
}

class ConvolutionTest : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvolutionTest, MatchesReference) {
  const ConvCase& k = GetParam();
  size_t wsize = static_cast<size_t>(k.out) * (k.c / k.group) * k.kw * k.kh;
  auto w = random_vec(wsize, 1, 0.5f);
  auto b = random_vec(k.out, 2);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  std::string type = k.group == 1 ? "Convolution" : "ConvolutionDepthWise";
  std::string params =
      "0=" + std::to_string(k.out) + " 1=" + std::to_string(k.kw) + " 11=" + std::to_string(k.kh) +
      " 2=" + std::to_string(k.dil) + " 3=" + std::to_string(k.sw) + " 13=" + std::to_string(k.sh) +
      " 4=" + std::to_string(k.pl) + " 15=" + std::to_string(k.pr) + " 14=" + std::to_string(k.pt) +
      " 16=" + std::to_string(k.pb) + " 5=1 6=" + std::to_string(wsize) + " 7=" + std::to_string(k.group) +
      act_params(k.act);
  auto layer = testing::make_layer(type, params, bin);
  ASSERT_TRUE(layer) << params;
  Mat in = random_mat(3, k.w, k.h, k.c, 3);
  Mat want = conv_ref(in, k, w, b);
  for (int threads : {1, 3}) {
    Mat got = testing::run1(*layer, in, threads);
    EXPECT_TRUE(blobs_near(got, want, 1e-4f)) << params << " threads " << threads;
  }
}

// Weights kept as halves: the products give what float32 gives on the rounded weights (the
// depthwise kernels read their weights as stored, in float32).
TEST_P(ConvolutionTest, HalfWeightsMatchReferenceOnRoundedWeights) {
  if (!has_f16c()) GTEST_SKIP() << "no F16C: weights stay float32";
  const ConvCase& k = GetParam();
  size_t wsize = static_cast<size_t>(k.out) * (k.c / k.group) * k.kw * k.kh;
  auto w = random_vec(wsize, 1, 0.5f);
  auto b = random_vec(k.out, 2);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  const bool depthwise = k.group > 1 && k.group == k.c && k.group == k.out;
  std::string type = k.group == 1 ? "Convolution" : "ConvolutionDepthWise";
  std::string params =
      "0=" + std::to_string(k.out) + " 1=" + std::to_string(k.kw) + " 11=" + std::to_string(k.kh) +
      " 2=" + std::to_string(k.dil) + " 3=" + std::to_string(k.sw) + " 13=" + std::to_string(k.sh) +
      " 4=" + std::to_string(k.pl) + " 15=" + std::to_string(k.pr) + " 14=" + std::to_string(k.pt) +
      " 16=" + std::to_string(k.pb) + " 5=1 6=" + std::to_string(wsize) + " 7=" + std::to_string(k.group) +
      act_params(k.act);
  auto layer = testing::make_layer(type, params, bin, true);
  ASSERT_TRUE(layer) << params;
  Mat in = random_mat(3, k.w, k.h, k.c, 3);
  Mat want = conv_ref(in, k, depthwise ? w : testing::rounded_to_half(w), b);
  for (int threads : {1, 3}) {
    Mat got = testing::run1(*layer, in, threads);
    EXPECT_TRUE(blobs_near(got, want, 1e-4f)) << params << " threads " << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvolutionTest,
    ::testing::Values(
        // c, w, h, out, kw, kh, sw, sh, pl, pr, pt, pb, dil, group, act
        ConvCase{3, 17, 13, 8, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 6},  // stem
        // Stems of the direct kernel: rows of more than one register and a part one, 16 and 24
        // outputs, a pad on two sides only, odd and even sizes.
        ConvCase{3, 70, 9, 16, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 0},
        ConvCase{4, 66, 10, 24, 3, 3, 2, 2, 0, 1, 0, 1, 1, 1, 3},
        ConvCase{1, 33, 8, 8, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1},
        ConvCase{2, 32, 7, 16, 3, 3, 2, 2, 0, 0, 0, 0, 1, 1, 6},
        ConvCase{8, 33, 9, 16, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0},   // pointwise
        ConvCase{5, 7, 5, 19, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1},    // pointwise, odd channels
        ConvCase{6, 15, 11, 10, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 4},  // 3x3 same
        ConvCase{4, 21, 10, 6, 5, 5, 1, 1, 2, 2, 2, 2, 1, 1, 3},   // 5x5
        ConvCase{4, 23, 12, 7, 3, 1, 1, 2, 1, 1, 0, 0, 1, 1, 0},   // 1x3 wide, pads [0,1,0,1]
        ConvCase{4, 23, 12, 7, 3, 1, 2, 1, 1, 1, 0, 0, 1, 1, 6},   // stride (1,2)
        ConvCase{4, 10, 9, 5, 3, 3, 1, 1, 0, 1, 2, 0, 1, 1, 0},    // asymmetric pads
        ConvCase{3, 12, 11, 4, 3, 3, 1, 1, 2, 2, 2, 2, 2, 1, 0},   // dilation
        ConvCase{3, 9, 9, 4, 1, 1, 2, 2, 0, 0, 0, 0, 1, 1, 0},     // 1x1 stride 2
        ConvCase{8, 19, 13, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 8, 6},   // depthwise 3x3
        ConvCase{8, 20, 14, 8, 3, 3, 2, 2, 1, 1, 1, 1, 1, 8, 0},   // depthwise stride 2
        ConvCase{6, 37, 11, 6, 5, 5, 1, 1, 2, 2, 2, 2, 1, 6, 1},   // depthwise 5x5
        ConvCase{6, 38, 12, 6, 5, 5, 2, 2, 2, 2, 2, 2, 1, 6, 0},   // depthwise 5x5 stride 2
        ConvCase{5, 31, 8, 5, 3, 3, 2, 1, 1, 1, 1, 1, 1, 5, 0},    // depthwise stride (1,2)
        ConvCase{5, 31, 8, 5, 3, 3, 1, 2, 1, 1, 1, 1, 1, 5, 6},    // depthwise stride (2,1)
        ConvCase{6, 9, 7, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 2, 0},     // two groups
        // 3x3 stride 1 over many channels (Winograd): odd and even sizes, a pad only on some
        // sides, no pad, outputs past one product's tiles.
        ConvCase{16, 15, 11, 10, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 6},
        ConvCase{24, 20, 8, 24, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0},
        ConvCase{17, 9, 6, 9, 3, 3, 1, 1, 0, 1, 2, 0, 1, 1, 1},
        ConvCase{16, 7, 7, 8, 3, 3, 1, 1, 0, 0, 0, 0, 1, 1, 3},
        ConvCase{16, 141, 5, 12, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 4},
        // Channels enough that the larger tile would keep too many transformed kernels.
        ConvCase{96, 9, 7, 80, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

// A border of another value than zero: the same as the unpadded kernel over the input framed in
// that value (the 3x3 kernels over many channels read their border as zeros otherwise).
TEST(ConvolutionTest, PadValueFramesTheInput) {
  const int c = 16, w = 11, h = 7, out = 8;
  const size_t wsize = static_cast<size_t>(out) * c * 9;
  std::vector<unsigned char> bin;
  put_tagged(bin, random_vec(wsize, 1, 0.5f));
  put_raw(bin, random_vec(out, 2));
  const std::string common = "0=8 1=3 5=1 6=" + std::to_string(wsize);
  auto padded = testing::make_layer("Convolution", common + " 4=1 18=0.5", bin);
  auto plain = testing::make_layer("Convolution", common, bin);
  ASSERT_TRUE(padded && plain);
  Mat in = random_mat(3, w, h, c, 3);
  Mat framed = Mat::create3(w + 2, h + 2, c);
  for (int q = 0; q < c; q++)
    for (int y = 0; y < h + 2; y++)
      for (int x = 0; x < w + 2; x++)
        framed.channel(q)[y * (w + 2) + x] =
            y == 0 || x == 0 || y == h + 1 || x == w + 1 ? 0.5f : testing::at(in, q, y - 1, x - 1);
  EXPECT_TRUE(blobs_near(testing::run1(*padded, in), testing::run1(*plain, framed), 1e-5f));
}

TEST(ConvolutionTest, OneDimensionalBlobIsInnerProduct) {
  auto w = random_vec(12, 4);
  auto b = random_vec(3, 5);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  auto layer = testing::make_layer("Convolution", "0=3 1=1 5=1 6=12 9=1", bin);
  ASSERT_TRUE(layer);
  Mat in = random_mat(1, 4, 1, 1, 6);
  Mat got = testing::run1(*layer, in);
  ASSERT_EQ(got.dims, 1);
  ASSERT_EQ(got.w, 3);
  for (int o = 0; o < 3; o++) {
    float s = b[o];
    for (int i = 0; i < 4; i++) s += w[o * 4 + i] * in.data[i];
    EXPECT_NEAR(got.data[o], std::max(s, 0.0f), 1e-5f);
  }
}

TEST(ConvolutionTest, RejectsWrongChannelCountAndBadParams) {
  std::vector<unsigned char> bin;
  put_tagged(bin, random_vec(2 * 3 * 9, 1));
  auto layer = testing::make_layer("Convolution", "0=2 1=3 6=54", bin);
  ASSERT_TRUE(layer);
  std::vector<Mat> tops;
  EXPECT_NE(testing::run_layer(*layer, {random_mat(3, 5, 5, 4, 1)}, tops), 0);
  EXPECT_FALSE(testing::make_layer("Convolution", "0=2 1=3 6=55", bin));  // size not divisible
  EXPECT_FALSE(testing::make_layer("Convolution", "0=2 1=0 6=54", bin));
  EXPECT_FALSE(testing::make_layer("Convolution", "0=2 1=3 6=54 9=42", bin));
}

}  // namespace
}  // namespace ncnn
