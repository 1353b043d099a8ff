/*
 * Checks that the vector depthwise kernels, with their activation fused or run as a separate pass,
 * match the plain depthwise_plane followed by a separate activation pass. The test covers both ISA
 * choices, kernels of 3 and 5, strides of 1 and 2, and widths below, at and past one register.
 */
#include <string>

#include "ncnn/layer/conv_kernels.h"
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

// Both vector kernels against the plain one on padded planes with ragged widths, with and
// without a fused activation (in registers or as a pass).
TEST(DepthwiseKernelTest, VectorKernelsMatchPlainKernel) {
  Activation none, hard_swish, sigmoid;
  hard_swish.type = 6;
  hard_swish.a = 1.0f / 6;
  hard_swish.b = 0.5f;
  sigmoid.type = 4;
  const Activation acts[] = {none, hard_swish, sigmoid};
  for (bool avx512 : {true, false}) {
    for (int k : {3, 5}) {
      for (int sw : {1, 2}) {
        for (int sh : {1, 2}) {
          for (int ow : {1, 7, 16, 23, 40}) {
            ConvGeometry g;
            g.kw = g.kh = k;
            g.sw = sw;
            g.sh = sh;
            const int oh = 3;
            // The plane is just large enough for the last output's window, e.g. ow=23, sw=2, k=5
            // gives wp = 22*2+5 = 49.
            const int wp = (ow - 1) * sw + k, hp = (oh - 1) * sh + k;
            // 64 extra floats lie past the plane, for vector loads that reach beyond the columns a
            // partial run uses.
            auto src = testing::random_vec(static_cast<size_t>(wp) * hp + 64, 1);
            auto w = testing::random_vec(k * k, 2);
            // got starts at -99, so any output left unwritten fails the comparison.
            std::vector<float> want(ow * oh), got(ow * oh, -99);
            depthwise_plane(src.data(), wp, w.data(), g, 0.25f, want.data(), ow, oh);
            // The activation rotates with the shape, so each kind meets many geometries.
            const Activation& act = acts[(k + sw + sh + ow) % 3];
            act.apply(want.data(), want.size());
            // Without AVX-512 the false-flag path still picks AVX2, so the test is only skipped
            // when neither kernel exists.
            if (!depthwise_plane_fast(src.data(), wp, w.data(), g, 0.25f, got.data(), ow, oh, &act, avx512))
              GTEST_SKIP() << "no vector kernel on this CPU";
            for (int i = 0; i < ow * oh; i++)
              ASSERT_NEAR(got[i], want[i], 1e-5f) << "avx512 " << avx512 << " k" << k << " s" << sw << "x"
                                                  << sh << " ow " << ow << " at " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ncnn
