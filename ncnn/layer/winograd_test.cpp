#include "ncnn/layer/winograd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ncnn/layer/layer_test_util.h"
#include "ncnn/param_dict.h"
#include "ncnn/thread_pool.h"

namespace ncnn {
namespace {

using testing::blobs_near;
using testing::random_mat;
using testing::random_vec;

// A 3x3 stride-1 convolution with bias, then ReLU when asked: the bottom read with pl/pt of zeros
// before it and whatever the top's size needs after it.
Mat direct(const Mat& in, const std::vector<float>& w, const std::vector<float>& b, int out, int pl, int pt,
           int ow, int oh, bool relu) {
  Mat top = Mat::create3(ow, oh, out);
  for (int o = 0; o < out; o++)
    for (int y = 0; y < oh; y++)
      for (int x = 0; x < ow; x++) {
        double s = b[o];
        for (int i = 0; i < in.c; i++)
          for (int ky = 0; ky < 3; ky++)
            for (int kx = 0; kx < 3; kx++) {
              const int sy = y + ky - pt, sx = x + kx - pl;
              if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w) continue;
              s += w[(static_cast<size_t>(o) * in.c + i) * 9 + ky * 3 + kx] * testing::at(in, i, sy, sx);
            }
        top.channel(o)[y * ow + x] = relu ? std::max(static_cast<float>(s), 0.0f) : static_cast<float>(s);
      }
  return top;
}

struct WinogradCase {
  int in, out, w, h, pl, pt, ow, oh;
  bool relu;
};

std::string describe(const WinogradCase& k) {
  return std::to_string(k.in) + "->" + std::to_string(k.out) + " " + std::to_string(k.w) + "x" +
         std::to_string(k.h) + " pad " + std::to_string(k.pl) + "," + std::to_string(k.pt) + " top " +
         std::to_string(k.ow) + "x" + std::to_string(k.oh);
}

template <class Kernel>
void check(const WinogradCase& k) {
  const auto w = random_vec(static_cast<size_t>(k.out) * k.in * 9, 1, 0.5f);
  const auto b = random_vec(k.out, 2);
  const Kernel kernel(w.data(), k.out, k.in);
  const Mat in = random_mat(3, k.w, k.h, k.in, 3);
  const Mat want = direct(in, w, b, k.out, k.pl, k.pt, k.ow, k.oh, k.relu);
  Activation act;
  if (k.relu) {
    ParamDict pd;
    ASSERT_TRUE(pd.parse("9=1"));
    ASSERT_TRUE(act.load(pd));
  }
  for (int threads : {1, 2, 3}) {
    Option opt;
    opt.num_threads = threads;
    ThreadPool pool(threads);
    const RunContext ctx{&opt, &pool};
    Mat top = Mat::create3(k.ow, k.oh, k.out);
    // Values the kernel must overwrite, not add to.
    std::fill_n(top.data, top.total(), 1e6f);
    kernel.forward(ctx, in, k.pl, k.pt, b.data(), act, top);
    EXPECT_TRUE(blobs_near(top, want, 1e-4f)) << describe(k) << " threads " << threads;
  }
}

class WinogradTest : public ::testing::TestWithParam<WinogradCase> {};

TEST_P(WinogradTest, F23MatchesDirectConvolution) {
  check<Winograd23>(GetParam());
}
TEST_P(WinogradTest, F43MatchesDirectConvolution) {
  check<Winograd43>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WinogradTest,
    ::testing::Values(
        // in, out, w, h, pl, pt, ow, oh, relu
        WinogradCase{16, 8, 9, 7, 1, 1, 9, 7, false},     // same size, neither a multiple of 2 or 4
        WinogradCase{17, 9, 12, 8, 1, 1, 12, 8, true},    // multiples of 4; odd channel counts
        WinogradCase{16, 8, 10, 6, 0, 0, 8, 4, false},    // no pad
        WinogradCase{16, 16, 11, 9, 0, 2, 10, 10, true},  // a pad on two sides only
        WinogradCase{16, 8, 5, 3, 1, 1, 5, 3, false},     // a plane smaller than one big tile
        WinogradCase{16, 8, 1, 1, 1, 1, 1, 1, false},     // a single pixel
        WinogradCase{16, 8, 40, 2, 1, 1, 40, 2, false},   // fewer rows than a tile
        WinogradCase{16, 8, 3, 30, 1, 1, 3, 30, true},    // a tall narrow plane: many tile rows a job
        // Runs of tiles across tile rows, starting and ending inside them.
        WinogradCase{16, 8, 70, 14, 1, 1, 70, 14, true},
        // Rows wider than one product's tiles, in parts of unequal width, the last one partial.
        WinogradCase{16, 12, 141, 5, 1, 1, 141, 5, false}, WinogradCase{20, 24, 259, 6, 1, 1, 259, 6, true},
        WinogradCase{96, 24, 58, 13, 1, 1, 58, 13, false}));  // a detection layer's channels

}  // namespace
}  // namespace ncnn
