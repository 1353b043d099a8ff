/*
 * Builds a Deconvolution layer from a square kernel, one stride and one pad on every side, then
 * checks it against a reference in doubles. The reference adds each input value times each kernel
 * tap into a full-size plane that starts at the bias, crops the pad from every side and applies
 * ReLU when act is 1. Each case runs with two threads.
 */
#include <string>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::blobs_near;
using testing::put_raw;
using testing::put_tagged;
using testing::random_mat;
using testing::random_vec;

struct DeconvCase {
  // k is used as both kernel width and height, s as both strides, and pad as all four pads.
  int c, w, h, out, k, s, pad, act;
};

class DeconvolutionTest : public ::testing::TestWithParam<DeconvCase> {};

TEST_P(DeconvolutionTest, MatchesReference) {
  const DeconvCase& d = GetParam();
  size_t wsize = static_cast<size_t>(d.out) * d.c * d.k * d.k;
  auto w = random_vec(wsize, 1);
  auto b = random_vec(d.out, 2);
  std::vector<unsigned char> bin;
  put_tagged(bin, w);
  put_raw(bin, b);
  std::string params = "0=" + std::to_string(d.out) + " 1=" + std::to_string(d.k) +
                       " 3=" + std::to_string(d.s) + " 4=" + std::to_string(d.pad) +
                       " 5=1 6=" + std::to_string(wsize) + " 9=" + std::to_string(d.act);
  auto layer = testing::make_layer("Deconvolution", params, bin);
  ASSERT_TRUE(layer) << params;
  Mat in = random_mat(3, d.w, d.h, d.c, 3);
  // The uncropped output size, e.g. w=6, s=2, k=3 gives (6-1)*2+3 = 13.
  int wf = (d.w - 1) * d.s + d.k, hf = (d.h - 1) * d.s + d.k;
  // The pad is removed from both sides, so with pad 1 the 13 above becomes 11.
  int ow = wf - 2 * d.pad, oh = hf - 2 * d.pad;
  Mat want = Mat::create3(ow, oh, d.out);
  for (int o = 0; o < d.out; o++) {
    // Every output position starts at the bias, then gets the taps added to it.
    std::vector<double> full(static_cast<size_t>(wf) * hf, b[o]);
    for (int i = 0; i < d.c; i++)
      for (int y = 0; y < d.h; y++)
        for (int x = 0; x < d.w; x++)
          for (int ky = 0; ky < d.k; ky++)
            for (int kx = 0; kx < d.k; kx++)
              full[(y * d.s + ky) * wf + x * d.s + kx] +=
                  at(in, i, y, x) * w[((static_cast<size_t>(o) * d.c + i) * d.k + ky) * d.k + kx];
    for (int y = 0; y < oh; y++)
      for (int x = 0; x < ow; x++) {
        // The crop starts pad rows and columns into the full plane.
        double v = full[(y + d.pad) * wf + x + d.pad];
        // Any act other than 1 is treated as identity; the cases only use 0 and 1.
        want.channel(o)[y * ow + x] = static_cast<float>(d.act == 1 ? std::max(v, 0.0) : v);
      }
  }
  EXPECT_TRUE(blobs_near(testing::run1(*layer, in, 2), want, 1e-4f)) << params;
}

// Cases with k equal to s and pad 0 make the taps tile the output with no overlap; those with k
// above s make neighbouring inputs add into shared outputs.
INSTANTIATE_TEST_SUITE_P(Shapes, DeconvolutionTest,
                         ::testing::Values(DeconvCase{6, 17, 5, 4, 2, 2, 0, 1},  // the models' 2x2 s2
                                           DeconvCase{3, 9, 7, 5, 2, 2, 0, 0},
                                           DeconvCase{4, 6, 5, 3, 3, 2, 1, 0},  // overlapping taps
                                           DeconvCase{2, 5, 4, 2, 4, 2, 1, 0},
                                           DeconvCase{3, 7, 4, 2, 3, 3, 0, 0}));  // tiling 3x3 s3

}  // namespace
}  // namespace ncnn
