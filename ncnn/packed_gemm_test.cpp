/*
 * Checks PackedMatrix against plain scalar loops, once with the vector layout and once with the
 * plain one. It covers multiply over partial panels, strided operands and accumulation. It
 * compares half storage with products of the half-rounded values, with and without a prewidened
 * buffer, and runs multiply_taps with per-tap B offsets, a bias and two activations. Results must
 * agree within an absolute 1e-4, since the kernels sum in their own order.
 */
#include "ncnn/packed_gemm.h"

#include <gtest/gtest.h>

#include <cstddef>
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
  // Each r0 is a multiple of kPanel (8), as multiply requires; {13, 17, 9, 8} runs rows 8..12, a
  // five-row partial panel with a 17-column tail, and {17, 16, 3, 16} runs the single row 16.
  const Case cases[] = {{1, 1, 1, 0},     {8, 32, 5, 0},   {13, 17, 9, 8}, {24, 70, 96, 8},
                        {60, 40, 31, 56}, {7, 33, 200, 0}, {17, 16, 3, 16}};
  for (bool vector_kernels : {true, false}) {
    for (const auto& c : cases) {
      for (bool accumulate : {false, true}) {
        // The strides are wider than the data, so the padding columns of C, like the rows before
        // r0, must come back untouched; the check below walks all ldc columns of every row.
        const int lda = c.K + 3, ldb = c.N + 5, ldc = c.N + 2;
        auto a = testing::random_vec(static_cast<size_t>(c.M) * lda, 1);
        auto b = testing::random_vec(static_cast<size_t>(c.K) * ldb, 2);
        auto init = testing::random_vec(static_cast<size_t>(c.M) * ldc, 3);
        PackedMatrix p(a.data(), lda, c.M, c.K, vector_kernels);
        std::vector<float> got = init;
        // C is offset by r0 rows because multiply writes the result for row r0 into the first row
        // it is given.
        p.multiply(c.r0, c.M, c.N, b.data(), ldb, got.data() + static_cast<size_t>(c.r0) * ldc, ldc,
                   accumulate);
        for (int m = 0; m < c.M; m++) {
          for (int n = 0; n < ldc; n++) {
            const size_t at = static_cast<size_t>(m) * ldc + n;
            float want = init[at];
            if (m >= c.r0 && n < c.N) {
              // With accumulate the product is added onto what C already held.
              float sum = accumulate ? init[at] : 0.0f;
              for (int k = 0; k < c.K; k++)
                sum += a[static_cast<size_t>(m) * lda + k] * b[static_cast<size_t>(k) * ldb + n];
              want = sum;
            }
            ASSERT_NEAR(got[at], want, 1e-4f)
                << "vector " << vector_kernels << " M" << c.M << " N" << c.N << " K" << c.K << " r0 " << c.r0
                << " acc " << accumulate << " at " << m << "," << n;
          }
        }
      }
    }
  }
}

// K in runs read at per-tap offsets, with a bias and an activation that the vector kernel
// applies in registers (hard swish) or leaves to a pass (sigmoid).
// Halves in both layouts: the product of the rounded values, over row ranges that start on a
// later panel and end inside one.
TEST(PackedMatrixTest, HalvesMatchProductOfRoundedValues) {
  // Half storage needs a CPU that can widen halves; without it the matrix keeps float32 and
  // p.half() would be false.
  if (!has_f16c()) GTEST_SKIP() << "no F16C: values stay float32";
  struct Case {
    int M, N, K, r0;
  };
  const Case cases[] = {{1, 1, 1, 0}, {13, 17, 9, 8}, {60, 40, 31, 56}, {7, 33, 200, 0}, {33, 5, 19, 16}};
  for (bool vector_kernels : {true, false}) {
    for (const auto& c : cases) {
      const int lda = c.K + 3, ldb = c.N + 5;
      auto a = testing::random_vec(static_cast<size_t>(c.M) * lda, 1);
      auto b = testing::random_vec(static_cast<size_t>(c.K) * ldb, 2);
      // The reference uses A rounded to half, so the tolerance only has to cover summation order,
      // not the rounding.
      const auto ar = testing::rounded_to_half(a);
      PackedMatrix p(a.data(), lda, c.M, c.K, vector_kernels, true);
      EXPECT_TRUE(p.half());
      // Only M - r0 rows are written, each result row m landing at row m - r0, with ldc equal to
      // N.
      std::vector<float> got(static_cast<size_t>(c.M) * c.N), again(got.size());
      p.multiply(c.r0, c.M, c.N, b.data(), ldb, got.data(), c.N);
      // Widened once beforehand, as a thread running several products does.
      const Mat wide = p.widen(c.r0, c.M);
      ASSERT_FALSE(wide.empty());
      p.multiply(c.r0, c.M, c.N, b.data(), ldb, again.data(), c.N, false, {}, wide);
      // Widening per call and widening beforehand must give identical bits, not just close values.
      EXPECT_EQ(got, again);
      for (int m = c.r0; m < c.M; m++)
        for (int n = 0; n < c.N; n++) {
          float want = 0;
          for (int k = 0; k < c.K; k++)
            want += ar[static_cast<size_t>(m) * lda + k] * b[static_cast<size_t>(k) * ldb + n];
          ASSERT_NEAR(got[static_cast<size_t>(m - c.r0) * c.N + n], want, 1e-4f)
              << "vector " << vector_kernels << " M" << c.M << " N" << c.N << " K" << c.K << " at " << m
              << "," << n;
        }
    }
  }
}

TEST(PackedMatrixTest, TapsAndEpilogue) {
  // K = 3 * 7 = 21; B holds 64 * 11 = 704 floats and the farthest read is 194 + 6 * 64 + 44 = 622,
  // so every tap stays inside it.
  const int M = 20, N = 45, taps = 3, run = 7, K = taps * run, ldb = 64;
  // The runs overlap: tap 1 is B shifted one column, tap 2 is B moved three rows down and two
  // columns right.
  const std::ptrdiff_t offsets[taps] = {0, 1, 3 * ldb + 2};
  auto a = testing::random_vec(static_cast<size_t>(M) * K, 4);
  auto b = testing::random_vec(static_cast<size_t>(ldb) * (run + 4), 5);
  auto bias = testing::random_vec(M, 6);
  Activation acts[2];
  acts[0].type = 6;
  acts[0].a = 1.0f / 6;
  acts[0].b = 0.5f;
  acts[1].type = 4;
  for (bool vector_kernels : {true, false}) {
    for (const Activation& act : acts) {
      PackedMatrix p(a.data(), K, M, K, vector_kernels);
      std::vector<float> got(static_cast<size_t>(M) * N);
      p.multiply_taps(0, M, N, b.data(), ldb, offsets, taps, got.data(), N, false, {bias.data(), &act});
      for (int m = 0; m < M; m++) {
        std::vector<float> want(N);
        for (int n = 0; n < N; n++) {
          float sum = 0;
          for (int t = 0; t < taps; t++)
            for (int k = 0; k < run; k++)
              sum += a[static_cast<size_t>(m) * K + t * run + k] *
                     b[offsets[t] + static_cast<size_t>(k) * ldb + n];
          want[n] = sum;
        }
        // The reference adds bias[m] through the activation's own apply, giving the
        // bias-then-activation order the epilogue uses.
        act.apply(want.data(), want.size(), bias[m]);
        for (int n = 0; n < N; n++)
          ASSERT_NEAR(got[static_cast<size_t>(m) * N + n], want[n], 1e-4f)
              << "vector " << vector_kernels << " act " << act.type << " at " << m << "," << n;
      }
    }
  }
}

}  // namespace
}  // namespace ncnn
