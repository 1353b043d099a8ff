/*
 * Checks the four product entry points against a double-precision triple loop computed here, over
 * a table of shapes and both accumulate settings. Each run gives A, B and C padded row strides and
 * seeds C with random values. Every element past column N of C must come back exactly as seeded.
 * The first N columns must match the reference within 1e-4.
 */
#include "ncnn/gemm.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

// Both products, through the vector blocks (where the CPU has them) and the plain loops, against
// a double-precision triple loop: ragged row blocks (1..7 rows left), masked column tails, strided
// A, B and C (whose padding must stay untouched), and accumulation.
TEST(GemmTest, MatchesPlainProduct) {
  struct Case {
    int M, N, K;
  };
  // Shapes mix a 1x1x1 product, K of 1, odd sizes such as 13 by 17 by 9, and larger ones such as
  // 80 by 80 by 15, so no size divides the others evenly.
  const Case cases[] = {{1, 1, 1},    {1, 120, 96}, {8, 32, 5},   {13, 17, 9},  {24, 70, 96},
                        {7, 33, 200}, {3, 16, 15},  {80, 80, 15}, {80, 15, 80}, {9, 48, 1}};
  using Fn = void (*)(int, int, int, const float*, int, const float*, int, float*, int, bool);
  struct Way {
    const char* name;
    Fn fn;
    bool transposed;
  };
  // transposed picks how B is laid out: N rows of K for the _bt entry points, K rows of N for the
  // others.
  const Way ways[] = {{"sgemm", sgemm, false},
                      {"sgemm_plain", sgemm_plain, false},
                      {"sgemm_bt", sgemm_bt, true},
                      {"sgemm_bt_plain", sgemm_bt_plain, true}};
  for (const Way& way : ways) {
    for (const auto& c : cases) {
      for (bool accumulate : {false, true}) {
        // Each stride exceeds its logical width, so every row carries padding; e.g. M=13, N=17,
        // K=9 gives lda 12, ldc 19, and ldb 22 (or 14 when transposed).
        const int lda = c.K + 3, ldc = c.N + 2;
        const int ldb = way.transposed ? c.K + 5 : c.N + 5;
        const int brows = way.transposed ? c.N : c.K;
        auto a = testing::random_vec(static_cast<size_t>(c.M) * lda, 1);
        auto b = testing::random_vec(static_cast<size_t>(brows) * ldb, 2);
        auto init = testing::random_vec(static_cast<size_t>(c.M) * ldc, 3);
        std::vector<float> got = init;
        way.fn(c.M, c.N, c.K, a.data(), lda, b.data(), ldb, got.data(), ldc, accumulate);
        for (int m = 0; m < c.M; m++) {
          // The column loop runs to ldc, not N, so padding columns are checked too; for them want
          // stays the seeded init value.
          for (int n = 0; n < ldc; n++) {
            const size_t at = static_cast<size_t>(m) * ldc + n;
            double want = init[at];
            if (n < c.N) {
              // With accumulate the reference starts from the seeded C value, otherwise from zero;
              // the sum is kept in double so the tolerance covers only the float error of the path
              // under test.
              double sum = accumulate ? init[at] : 0.0;
              for (int k = 0; k < c.K; k++) {
                // Transposed B is read as B[n][k], plain B as B[k][n].
                const float bv = way.transposed ? b[static_cast<size_t>(n) * ldb + k]
                                                : b[static_cast<size_t>(k) * ldb + n];
                sum += static_cast<double>(a[static_cast<size_t>(m) * lda + k]) * bv;
              }
              want = sum;
            }
            ASSERT_NEAR(got[at], want, 1e-4) << way.name << " M" << c.M << " N" << c.N << " K" << c.K
                                             << " acc " << accumulate << " at " << m << "," << n;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ncnn
