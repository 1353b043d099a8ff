/*
 * Single-precision matrix products C = A·B (sgemm) and C = A·Bᵀ (sgemm_bt), row-major with lda,
 * ldb and ldc as row strides, where C is overwritten or, with accumulate, added to. On a CPU with
 * AVX-512F the work runs in blocks of 32 columns by up to 8 rows whose sums stay in registers for
 * the whole K. Otherwise, with AVX2 and FMA, it runs in blocks of 16 columns by up to 4 rows, and
 * with neither it falls back to the plain loops. The transposed form first copies each column
 * block of Bᵀ into a K x cols panel, so the same kernels read it like an untransposed B. The CPU
 * checks are cached in function statics, and non-positive sizes return before any of this runs.
 */
#include "ncnn/gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ncnn {
namespace {

// Queried once; the static is initialised on first use, and C++ makes that initialisation
// thread-safe.
bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

constexpr int kCols = 32;  // columns of C per block: two vectors
constexpr int kRows = 8;   // rows of C per block: 16 accumulators of 32

// R rows x 32 columns of C from K rows of B (b[k * ldb], the masks trim the last columns) and R
// rows of A (a[r * lda + k]). The accumulators stay in registers over the whole K.
template <int R>
__attribute__((target("avx512f"))) void block(int K, const float* a, int lda, const float* b, int ldb,
                                              float* c, int ldc, __mmask16 m0, __mmask16 m1,
                                              bool accumulate) {
  // lo holds columns 0..15 of each row and hi holds columns 16..31. With R = 8 that is 16 zmm
  // accumulators, leaving registers for b0, b1 and the broadcast.
  __m512 lo[R], hi[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; r++) lo[r] = hi[r] = _mm512_setzero_ps();
  for (int k = 0; k < K; k++) {
    const float* bk = b + static_cast<size_t>(k) * ldb;
    // maskz loads skip the lanes beyond w and give zeros there, so a partial last block reads
    // nothing past the w columns of B's row.
    const __m512 b0 = _mm512_maskz_loadu_ps(m0, bk);
    const __m512 b1 = _mm512_maskz_loadu_ps(m1, bk + 16);
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) {
      const __m512 av = _mm512_set1_ps(a[static_cast<size_t>(r) * lda + k]);
      lo[r] = _mm512_fmadd_ps(av, b0, lo[r]);
      hi[r] = _mm512_fmadd_ps(av, b1, hi[r]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; r++) {
    float* cr = c + static_cast<size_t>(r) * ldc;
    // C's old values are added after the whole K sum, so each product chain starts from zero. The
    // AVX2 kernel does the same.
    if (accumulate) {
      lo[r] = _mm512_add_ps(lo[r], _mm512_maskz_loadu_ps(m0, cr));
      hi[r] = _mm512_add_ps(hi[r], _mm512_maskz_loadu_ps(m1, cr + 16));
    }
    // Masked stores leave the columns of C beyond w untouched.
    _mm512_mask_storeu_ps(cr, m0, lo[r]);
    _mm512_mask_storeu_ps(cr + 16, m1, hi[r]);
  }
}

__attribute__((target("avx512f"))) void rows_block(int rows, int K, const float* a, int lda, const float* b,
                                                   int ldb, float* c, int ldc, __mmask16 m0, __mmask16 m1,
                                                   bool accumulate) {
  // rows is 1..8 as column_block passes it. The default covers 8, and a compile-time R lets the
  // accumulator arrays be fully unrolled.
  switch (rows) {
    case 1:
      return block<1>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 2:
      return block<2>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 3:
      return block<3>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 4:
      return block<4>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 5:
      return block<5>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 6:
      return block<6>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    case 7:
      return block<7>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
    default:
      return block<8>(K, a, lda, b, ldb, c, ldc, m0, m1, accumulate);
  }
}

// Splits w (1..32) into two 16-lane masks. For example, w = 20 gives m0 = 0xffff and m1 = 0xf, and
// w = 5 gives m0 = 0x1f and m1 = 0.
void masks(int w, __mmask16& m0, __mmask16& m1) {
  m0 = w >= 16 ? 0xffff : static_cast<__mmask16>((1u << w) - 1);
  m1 = w >= 32 ? 0xffff : w <= 16 ? 0 : static_cast<__mmask16>((1u << (w - 16)) - 1);
}

// Columns j..j+w of C over every row block; B's columns start at b.
__attribute__((target("avx512f"))) void column_block(int M, int K, const float* A, int lda, const float* b,
                                                     int ldb, float* c, int ldc, int w, bool accumulate) {
  __mmask16 m0, m1;
  masks(w, m0, m1);
  // Rows go in steps of 8 and the last step takes the remainder; for example, M = 19 runs 8, 8 and
  // 3 rows.
  for (int i = 0; i < M; i += kRows)
    rows_block(std::min(kRows, M - i), K, A + static_cast<size_t>(i) * lda, lda, b, ldb,
               c + static_cast<size_t>(i) * ldc, ldc, m0, m1, accumulate);
}

// The AVX2 form: R (at most 4) rows x 16 columns, w (1..16) of them real; each value summed in
// the same order as the AVX-512 blocks.
template <int R>
__attribute__((target("avx2,fma"))) void block_avx2(int K, const float* a, int lda, const float* b, int ldb,
                                                    float* c, int ldc, int w, bool accumulate) {
  // Lane i of the first half is enabled when i < w, and of the second half when i < w - 8. For
  // example, w = 11 enables all 8 lanes of the first half and 3 of the second.
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i m0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(w), lane);
  const __m256i m1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(w - 8), lane);
  __m256 lo[R], hi[R];
#pragma GCC unroll 4
  for (int r = 0; r < R; r++) lo[r] = hi[r] = _mm256_setzero_ps();
  for (int k = 0; k < K; k++) {
    const float* bk = b + static_cast<size_t>(k) * ldb;
    // maskload gives zero in disabled lanes without reading their memory, matching the masked
    // AVX-512 loads.
    const __m256 b0 = _mm256_maskload_ps(bk, m0);
    const __m256 b1 = _mm256_maskload_ps(bk + 8, m1);
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
      const __m256 av = _mm256_broadcast_ss(a + static_cast<size_t>(r) * lda + k);
      lo[r] = _mm256_fmadd_ps(av, b0, lo[r]);
      hi[r] = _mm256_fmadd_ps(av, b1, hi[r]);
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < R; r++) {
    float* cr = c + static_cast<size_t>(r) * ldc;
    if (accumulate) {
      lo[r] = _mm256_add_ps(lo[r], _mm256_maskload_ps(cr, m0));
      hi[r] = _mm256_add_ps(hi[r], _mm256_maskload_ps(cr + 8, m1));
    }
    _mm256_maskstore_ps(cr, m0, lo[r]);
    _mm256_maskstore_ps(cr + 8, m1, hi[r]);
  }
}

constexpr int kCols2 = 16;

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

void column_block_avx2(int M, int K, const float* A, int lda, const float* b, int ldb, float* c, int ldc,
                       int w, bool accumulate) {
  // Four rows at a time, with the remainder in the last step; for example, M = 6 runs 4 and then 2
  // rows.
  for (int i = 0; i < M; i += 4) {
    const float* a = A + static_cast<size_t>(i) * lda;
    float* ci = c + static_cast<size_t>(i) * ldc;
    switch (std::min(4, M - i)) {
      case 1:
        block_avx2<1>(K, a, lda, b, ldb, ci, ldc, w, accumulate);
        break;
      case 2:
        block_avx2<2>(K, a, lda, b, ldb, ci, ldc, w, accumulate);
        break;
      case 3:
        block_avx2<3>(K, a, lda, b, ldb, ci, ldc, w, accumulate);
        break;
      default:
        block_avx2<4>(K, a, lda, b, ldb, ci, ldc, w, accumulate);
    }
  }
}

// Columns of C in blocks of `cols`, each through column_block(j, w, b, ldb): B read in place, or
// with `transposed` each block of B's rows turned into a K x cols panel first.
template <class Columns>
void by_columns(int N, int K, const float* B, int ldb, bool transposed, int cols,
                const Columns& column_block) {
  // An untransposed B is read in place: column block j starts at B + j, and its rows stay ldb
  // apart.
  if (!transposed) {
    for (int j = 0; j < N; j += cols) column_block(j, std::min(cols, N - j), B + j, ldb);
    return;
  }
  // One panel is reused for every block and is always cols wide. In the last block, columns at or
  // beyond w keep stale values, and the kernels mask them off by w.
  std::vector<float> panel(static_cast<size_t>(K) * cols);
  for (int j = 0; j < N; j += cols) {
    const int w = std::min(cols, N - j);
    for (int jj = 0; jj < w; jj++) {
      const float* b = B + static_cast<size_t>(j + jj) * ldb;
      // Row j + jj of B, which is a column of Bᵀ, becomes panel column jj: B[(j + jj) * ldb + k]
      // lands at panel[k * cols + jj].
      for (int k = 0; k < K; k++) panel[static_cast<size_t>(k) * cols + jj] = b[k];
    }
    column_block(j, w, panel.data(), cols);
  }
}

// AVX-512 is chosen when both paths are present. sgemm and sgemm_bt call this only after
// confirming that one of the two is supported.
void vector_sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                  bool accumulate, bool transposed) {
  if (has_avx512()) {
    by_columns(N, K, B, ldb, transposed, kCols, [&](int j, int w, const float* b, int bstride) {
      column_block(M, K, A, lda, b, bstride, C + j, ldc, w, accumulate);
    });
  } else {
    by_columns(N, K, B, ldb, transposed, kCols2, [&](int j, int w, const float* b, int bstride) {
      column_block_avx2(M, K, A, lda, b, bstride, C + j, ldc, w, accumulate);
    });
  }
}

}  // namespace

// Reference loop order i, k, j. Without accumulate, each row of C is zeroed before its products
// are summed into it.
void sgemm_plain(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                 bool accumulate) {
  if (M <= 0 || N <= 0 || K <= 0) return;
  for (int i = 0; i < M; i++) {
    float* c = C + static_cast<size_t>(i) * ldc;
    if (!accumulate) std::fill_n(c, N, 0.0f);
    const float* a = A + static_cast<size_t>(i) * lda;
    for (int k = 0; k < K; k++) {
      const float av = a[k];
      const float* b = B + static_cast<size_t>(k) * ldb;
      for (int j = 0; j < N; j++) c[j] += av * b[j];
    }
  }
}

// Dot product of A's row i with B's row j, where B holds N rows of K. s is finished before it is
// stored or added to C.
void sgemm_bt_plain(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                    bool accumulate) {
  if (M <= 0 || N <= 0 || K <= 0) return;
  for (int i = 0; i < M; i++) {
    const float* a = A + static_cast<size_t>(i) * lda;
    float* c = C + static_cast<size_t>(i) * ldc;
    for (int j = 0; j < N; j++) {
      const float* b = B + static_cast<size_t>(j) * ldb;
      float s = 0;
      for (int k = 0; k < K; k++) s += a[k] * b[k];
      c[j] = accumulate ? c[j] + s : s;
    }
  }
}

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
           bool accumulate) {
  // Non-positive sizes leave C unchanged, even without accumulate.
  if (M <= 0 || N <= 0 || K <= 0) return;
  if (!has_avx512() && !has_avx2()) return sgemm_plain(M, N, K, A, lda, B, ldb, C, ldc, accumulate);
  vector_sgemm(M, N, K, A, lda, B, ldb, C, ldc, accumulate, false);
}

void sgemm_bt(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
              bool accumulate) {
  if (M <= 0 || N <= 0 || K <= 0) return;
  if (!has_avx512() && !has_avx2()) return sgemm_bt_plain(M, N, K, A, lda, B, ldb, C, ldc, accumulate);
  vector_sgemm(M, N, K, A, lda, B, ldb, C, ldc, accumulate, true);
}

}  // namespace ncnn
