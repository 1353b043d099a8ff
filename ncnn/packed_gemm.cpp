#include "ncnn/packed_gemm.h"

#include <immintrin.h>

#include <algorithm>

#include "ncnn/gemm.h"

namespace ncnn {
namespace {

constexpr int kP = PackedMatrix::kPanel;

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

// An 8 x 32 block of C from one panel (a[k][8]) and 32 columns of B; rows and the column masks
// trim the edges. The accumulators stay in registers over the whole K.
template <bool Accumulate>
__attribute__((target("avx512f"))) void block8x32(int K, const float* a, const float* b, int ldb,
                                                  float* c, int ldc, int rows, __mmask16 m0,
                                                  __mmask16 m1) {
  __m512 lo[kP], hi[kP];
#pragma GCC unroll 8
  for (int r = 0; r < kP; r++) lo[r] = hi[r] = _mm512_setzero_ps();
  for (int k = 0; k < K; k++) {
    const float* bk = b + static_cast<size_t>(k) * ldb;
    __m512 b0 = _mm512_maskz_loadu_ps(m0, bk);
    __m512 b1 = _mm512_maskz_loadu_ps(m1, bk + 16);
    const float* ak = a + static_cast<size_t>(k) * kP;
#pragma GCC unroll 8
    for (int r = 0; r < kP; r++) {
      __m512 av = _mm512_set1_ps(ak[r]);
      lo[r] = _mm512_fmadd_ps(av, b0, lo[r]);
      hi[r] = _mm512_fmadd_ps(av, b1, hi[r]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kP; r++) {
    if (r >= rows) break;
    float* cr = c + static_cast<size_t>(r) * ldc;
    if constexpr (Accumulate) {
      lo[r] = _mm512_add_ps(lo[r], _mm512_maskz_loadu_ps(m0, cr));
      hi[r] = _mm512_add_ps(hi[r], _mm512_maskz_loadu_ps(m1, cr + 16));
    }
    _mm512_mask_storeu_ps(cr, m0, lo[r]);
    _mm512_mask_storeu_ps(cr + 16, m1, hi[r]);
  }
}

__attribute__((target("avx512f"))) void multiply_avx512(const float* panels, int K, int rows,
                                                        int n, const float* b, int ldb, float* c,
                                                        int ldc, bool accumulate) {
  const int npanels = (rows + kP - 1) / kP;
  for (int j = 0; j < n; j += 32) {
    const int w = std::min(32, n - j);
    const __mmask16 m0 = w >= 16 ? 0xffff : static_cast<__mmask16>((1u << w) - 1);
    const __mmask16 m1 = w >= 32 ? 0xffff : w <= 16 ? 0 : static_cast<__mmask16>((1u << (w - 16)) - 1);
    for (int p = 0; p < npanels; p++) {
      const float* a = panels + static_cast<size_t>(p) * K * kP;
      float* cp = c + static_cast<size_t>(p) * kP * ldc + j;
      const int r = std::min(kP, rows - p * kP);
      if (accumulate) {
        block8x32<true>(K, a, b + j, ldb, cp, ldc, r, m0, m1);
      } else {
        block8x32<false>(K, a, b + j, ldb, cp, ldc, r, m0, m1);
      }
    }
  }
}

}  // namespace

PackedMatrix::PackedMatrix(const float* a, int lda, int rows, int cols, bool vector_kernels)
    : rows_(rows), cols_(cols), packed_(vector_kernels && has_avx512()) {
  if (rows <= 0 || cols <= 0) return;
  if (!packed_) {
    data_ = Mat::create1(rows * cols);
    for (int m = 0; m < rows; m++)
      std::copy_n(a + static_cast<size_t>(m) * lda, cols, data_.data + static_cast<size_t>(m) * cols);
    return;
  }
  const int npanels = (rows + kP - 1) / kP;
  data_ = Mat::create1(npanels * kP * cols);
  for (int p = 0; p < npanels; p++)
    for (int k = 0; k < cols; k++)
      for (int r = 0; r < kP; r++) {
        const int m = p * kP + r;
        data_.data[(static_cast<size_t>(p) * cols + k) * kP + r] =
            m < rows ? a[static_cast<size_t>(m) * lda + k] : 0.0f;
      }
}

void PackedMatrix::multiply(int r0, int r1, int n, const float* b, int ldb, float* c, int ldc,
                            bool accumulate) const {
  if (r1 <= r0 || n <= 0 || cols_ <= 0) return;
  if (packed_) {
    multiply_avx512(data_.data + static_cast<size_t>(r0 / kP) * cols_ * kP, cols_, r1 - r0, n, b,
                    ldb, c, ldc, accumulate);
  } else {
    sgemm(r1 - r0, n, cols_, data_.data + static_cast<size_t>(r0) * cols_, cols_, b, ldb, c, ldc,
          accumulate);
  }
}

}  // namespace ncnn
