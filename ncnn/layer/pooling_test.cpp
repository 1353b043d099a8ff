/*
 * Compares the Pooling layer with a reference that visits every kernel tap, over several shapes
 * and pad settings, and checks global pooling against a direct max and mean per channel. The
 * reference sizes each axis on its own, skips taps outside the input and counts the taps inside
 * the declared padding separately, so both average modes are covered.
 */
#include <algorithm>
#include <cfloat>
#include <string>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::blobs_near;
using testing::random_mat;

struct PoolCase {
  int w, h, c, type, kw, kh, sw, sh, pl, pr, pt, pb, mode, include_pad;
};

// Output extent for one axis as ncnn's pad modes define it.
int extent(int n, int k, int s, int p0, int p1, int mode, int& extra) {
  // Only pad modes 0 and 1 are modelled here, and the cases use only those.
  extra = 0;
  if (mode == 0) {
    // For n=41, k=2, s=2 the tail is 1 and extra is 1, giving 21 outputs where valid mode gives
    // 20.
    int tail = (n + p0 + p1 - k) % s;
    if (tail) extra = s - tail;
  }
  return (n + p0 + p1 + extra - k) / s + 1;
}

Mat pool_ref(const Mat& in, const PoolCase& k) {
  int ew = 0, eh = 0;
  int ow = extent(in.w, k.kw, k.sw, k.pl, k.pr, k.mode, ew);
  int oh = extent(in.h, k.kh, k.sh, k.pt, k.pb, k.mode, eh);
  Mat out = Mat::create3(ow, oh, in.c);
  for (int q = 0; q < in.c; q++)
    for (int y = 0; y < oh; y++)
      for (int x = 0; x < ow; x++) {
        float m = -FLT_MAX, s = 0;
        int n = 0, npad = 0;
        for (int ky = 0; ky < k.kh; ky++)
          for (int kx = 0; kx < k.kw; kx++) {
            int sy = y * k.sh + ky - k.pt, sx = x * k.sw + kx - k.pl;
            // Taps in full mode's extra tail are outside the declared pads and not counted in
            // npad, which matches the layer's area when padding is counted.
            bool in_pad = sy >= -k.pt && sy < in.h + k.pb && sx >= -k.pl && sx < in.w + k.pr;
            if (in_pad) npad++;
            // Taps outside the input add nothing to the max, the sum or n.
            if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w) continue;
            float v = at(in, q, sy, sx);
            m = std::max(m, v);
            s += v;
            n++;
          }
        // The divisor is npad when padding counts and n otherwise.
        out.channel(q)[y * ow + x] = k.type == 0 ? m : s / (k.include_pad ? npad : n);
      }
  return out;
}

class PoolingTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolingTest, MatchesReference) {
  const PoolCase& k = GetParam();
  std::string params =
      "0=" + std::to_string(k.type) + " 1=" + std::to_string(k.kw) + " 11=" + std::to_string(k.kh) +
      " 2=" + std::to_string(k.sw) + " 12=" + std::to_string(k.sh) + " 3=" + std::to_string(k.pl) +
      " 14=" + std::to_string(k.pr) + " 13=" + std::to_string(k.pt) + " 15=" + std::to_string(k.pb) +
      " 5=" + std::to_string(k.mode) + " 6=" + std::to_string(k.include_pad);
  auto layer = testing::make_layer("Pooling", params);
  ASSERT_TRUE(layer) << params;
  Mat in = random_mat(3, k.w, k.h, k.c, 7);
  EXPECT_TRUE(blobs_near(testing::run1(*layer, in, 2), pool_ref(in, k), 1e-5f)) << params;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PoolingTest,
    ::testing::Values(
        // w, h, c, type, kw, kh, sw, sh, pl, pr, pt, pb, pad_mode, include_pad
        PoolCase{40, 3, 5, 1, 2, 3, 2, 3, 0, 0, 0, 0, 1, 0},  // recognition's 3x2 average
        PoolCase{41, 5, 3, 1, 2, 3, 2, 3, 0, 0, 0, 0, 1, 0},  // valid mode drops the tail
        PoolCase{41, 5, 3, 1, 2, 3, 2, 3, 0, 0, 0, 0, 0, 0},  // full mode rounds up
        PoolCase{17, 9, 4, 0, 3, 3, 2, 2, 1, 1, 1, 1, 1, 0},  // max with padding
        PoolCase{17, 9, 4, 1, 3, 3, 2, 2, 1, 1, 1, 1, 1, 0},  // average excluding padding
        PoolCase{17, 9, 4, 1, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1},  // average counting padding
        PoolCase{16, 8, 2, 0, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0}));

TEST(PoolingTest, GlobalGivesOneValuePerChannel) {
  Mat in = random_mat(3, 13, 7, 5, 8);
  for (int type : {0, 1}) {
    // Key 4 set to 1 turns on global pooling, which ignores the kernel keys.
    auto layer = testing::make_layer("Pooling", "0=" + std::to_string(type) + " 4=1");
    Mat out = testing::run1(*layer, in);
    ASSERT_EQ(out.dims, 1);
    ASSERT_EQ(out.w, 5);
    for (int q = 0; q < 5; q++) {
      float m = -FLT_MAX, s = 0;
      for (size_t i = 0; i < in.plane(); i++) {
        m = std::max(m, in.channel(q)[i]);
        s += in.channel(q)[i];
      }
      // The average is the sum over the whole plane.
      EXPECT_NEAR(out.data[q], type == 0 ? m : s / in.plane(), 1e-5f);
    }
  }
}

}  // namespace
}  // namespace ncnn
