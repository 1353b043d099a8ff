#include "ncnn/packed_gemm.h"

#include <gtest/gtest.h>

#include <vector>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

// Both layouts against a plain triple loop: ragged rows (partial panels) and columns (masked
// tails), a row range starting on a later panel, strided B and C, and accumulation.
TEST(PackedMatrixTest, MatchesPlainProduct) {
  struct Case {
    int M, N, K, r0;
  };
  const Case cases[] = {{1, 1, 1, 0},   {8, 32, 5, 0},   {13, 17, 9, 8},  {24, 70, 96, 8},
                        {60, 40, 31, 56}, {7, 33, 200, 0}, {17, 16, 3, 16}};
  for (bool vector_kernels : {true, false}) {
    for (const auto& c : cases) {
      for (bool accumulate : {false, true}) {
        const int lda = c.K + 3, ldb = c.N + 5, ldc = c.N + 2;
        auto a = testing::random_vec(static_cast<size_t>(c.M) * lda, 1);
        auto b = testing::random_vec(static_cast<size_t>(c.K) * ldb, 2);
        auto init = testing::random_vec(static_cast<size_t>(c.M) * ldc, 3);
        PackedMatrix p(a.data(), lda, c.M, c.K, vector_kernels);
        std::vector<float> got = init;
        p.multiply(c.r0, c.M, c.N, b.data(), ldb, got.data() + static_cast<size_t>(c.r0) * ldc,
                   ldc, accumulate);
        for (int m = 0; m < c.M; m++) {
          for (int n = 0; n < ldc; n++) {
            const size_t at = static_cast<size_t>(m) * ldc + n;
            float want = init[at];
            if (m >= c.r0 && n < c.N) {
              float sum = accumulate ? init[at] : 0.0f;
              for (int k = 0; k < c.K; k++)
                sum += a[static_cast<size_t>(m) * lda + k] * b[static_cast<size_t>(k) * ldb + n];
              want = sum;
            }
            ASSERT_NEAR(got[at], want, 1e-4f) << "vector " << vector_kernels << " M" << c.M << " N"
                                              << c.N << " K" << c.K << " r0 " << c.r0 << " acc "
                                              << accumulate << " at " << m << "," << n;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ncnn
