#include "ncnn/packed_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "ncnn/activation_avx512.h"
#include "ncnn/gemm.h"
#include "ncnn/half.h"

namespace ncnn {
namespace {

constexpr int kP = PackedMatrix::kPanel;

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

// An 8 x 32 block of C from K rows of one panel (a[k][8]) and 32 columns of B; rows and the
// column masks trim the edges. The accumulators stay in registers over the whole K; the last
// run over K finishes the values (f non-null). With prefetch (the first panel of a column
// block) it fetches the next 32 columns of each B row: the rows are channel planes far apart,
// which the hardware prefetchers do not follow.
template <bool Accumulate>
__attribute__((target("avx512f"))) void block8x32(int K, const float* a, const float* b, int ldb, float* c,
                                                  int ldc, int rows, __mmask16 m0, __mmask16 m1,
                                                  const Finish* f, bool prefetch) {
  __m512 lo[kP], hi[kP];
#pragma GCC unroll 8
  for (int r = 0; r < kP; r++) lo[r] = hi[r] = _mm512_setzero_ps();
  for (int k = 0; k < K; k++) {
    const float* bk = b + static_cast<size_t>(k) * ldb;
    if (prefetch) {
      _mm_prefetch(reinterpret_cast<const char*>(bk + 32), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(bk + 48), _MM_HINT_T0);
    }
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
    if (f) {
      lo[r] = finish(lo[r], f->bias ? f->bias[r] : 0.0f, *f);
      hi[r] = finish(hi[r], f->bias ? f->bias[r] : 0.0f, *f);
    }
    _mm512_mask_storeu_ps(cr, m0, lo[r]);
    _mm512_mask_storeu_ps(cr + 16, m1, hi[r]);
  }
}

// K is cut into runs of at most kRun rows that never span a tap, so the 32 columns of B that
// every panel reads stay in L1; C takes each run's sum in turn.
constexpr int kRun = 128;

__attribute__((target("avx512f"))) void multiply_avx512(const float* panels, int K, int rows, int n,
                                                        const float* b, int ldb,
                                                        const std::ptrdiff_t* offsets, int taps, float* c,
                                                        int ldc, bool accumulate, const Finish* f) {
  const int npanels = (rows + kP - 1) / kP;
  const int run = K / taps;
  const int pieces = (run + kRun - 1) / kRun;
  for (int j = 0; j < n; j += 32) {
    const int w = std::min(32, n - j);
    const __mmask16 m0 = w >= 16 ? 0xffff : static_cast<__mmask16>((1u << w) - 1);
    const __mmask16 m1 = w >= 32 ? 0xffff : w <= 16 ? 0 : static_cast<__mmask16>((1u << (w - 16)) - 1);
    bool add = accumulate;
    for (int t = 0; t < taps; t++) {
      for (int piece = 0; piece < pieces; piece++) {
        const int k0 = run * piece / pieces, k1 = run * (piece + 1) / pieces;
        const float* bt = b + offsets[t] + static_cast<size_t>(k0) * ldb + j;
        const bool last = t == taps - 1 && piece == pieces - 1;
        for (int p = 0; p < npanels; p++) {
          const float* a = panels + (static_cast<size_t>(p) * K + t * run + k0) * kP;
          float* cp = c + static_cast<size_t>(p) * kP * ldc + j;
          const int r = std::min(kP, rows - p * kP);
          Finish fp;
          if (last && f) {
            fp = *f;
            if (fp.bias) fp.bias += p * kP;
          }
          const Finish* fin = last && f ? &fp : nullptr;
          if (add) {
            block8x32<true>(k1 - k0, a, bt, ldb, cp, ldc, r, m0, m1, fin, p == 0 && j + 32 < n);
          } else {
            block8x32<false>(k1 - k0, a, bt, ldb, cp, ldc, r, m0, m1, fin, p == 0 && j + 32 < n);
          }
        }
        add = true;
      }
    }
  }
}

}  // namespace

PackedMatrix::PackedMatrix(const float* a, int lda, int rows, int cols, bool vector_kernels, bool half)
    : rows_(rows), cols_(cols), packed_(vector_kernels && has_avx512()) {
  if (rows <= 0 || cols <= 0) return;
  if (!packed_) {
    data_ = Mat::create1(rows * cols, Storage::kOwned);
    for (int m = 0; m < rows; m++)
      std::copy_n(a + static_cast<size_t>(m) * lda, cols, data_.data + static_cast<size_t>(m) * cols);
  } else {
    const int npanels = (rows + kP - 1) / kP;
    data_ = Mat::create1(npanels * kP * cols, Storage::kOwned);
    for (int p = 0; p < npanels; p++)
      for (int k = 0; k < cols; k++)
        for (int r = 0; r < kP; r++) {
          const int m = p * kP + r;
          data_.data[(static_cast<size_t>(p) * cols + k) * kP + r] =
              m < rows ? a[static_cast<size_t>(m) * lda + k] : 0.0f;
        }
  }
  if (half && has_f16c()) {
    halves_.resize(data_.total());
    floats_to_halves(data_.data, halves_.size(), halves_.data());
    data_ = Mat();
  }
}

Mat PackedMatrix::widen(int r0, int r1) const {
  if (halves_.empty() || r1 <= r0) return Mat();
  const size_t from = packed_ ? static_cast<size_t>(r0 / kP) * cols_ * kP : static_cast<size_t>(r0) * cols_;
  const size_t count = packed_ ? static_cast<size_t>((r1 - r0 + kP - 1) / kP) * kP * cols_
                               : static_cast<size_t>(r1 - r0) * cols_;
  Mat wide = Mat::create1(static_cast<int>(count), Storage::kScratch);
  halves_to_floats(halves_.data() + from, count, wide.data);
  return wide;
}

void PackedMatrix::multiply(int r0, int r1, int n, const float* b, int ldb, float* c, int ldc,
                            bool accumulate, const Epilogue& epilogue, const Mat& wide) const {
  const std::ptrdiff_t zero = 0;
  multiply_taps(r0, r1, n, b, ldb, &zero, 1, c, ldc, accumulate, epilogue, wide);
}

void PackedMatrix::multiply_taps(int r0, int r1, int n, const float* b, int ldb,
                                 const std::ptrdiff_t* offsets, int taps, float* c, int ldc, bool accumulate,
                                 const Epilogue& epilogue, const Mat& wide) const {
  if (r1 <= r0 || n <= 0 || cols_ <= 0 || taps <= 0 || cols_ % taps) return;
  bool pass = true;  // the epilogue still to run over C
  // The values of rows r0..r1 (whole panels when packed) as float32.
  const size_t from = packed_ ? static_cast<size_t>(r0 / kP) * cols_ * kP : static_cast<size_t>(r0) * cols_;
  Mat widened;
  const float* a = nullptr;
  if (halves_.empty()) {
    a = data_.data + from;
  } else if (!wide.empty()) {
    a = wide.data;
  } else {
    widened = widen(r0, r1);
    a = widened.data;
  }
  if (packed_) {
    const bool fused = in_kernel(epilogue.act);
    Finish f = fused ? finish_of(epilogue.act) : Finish{};
    f.bias = epilogue.bias;
    multiply_avx512(a, cols_, r1 - r0, n, b, ldb, offsets, taps, c, ldc, accumulate, fused ? &f : nullptr);
    pass = !fused;
  } else {
    const int run = cols_ / taps;
    for (int t = 0; t < taps; t++)
      sgemm(r1 - r0, n, run, a + t * run, cols_, b + offsets[t], ldb, c, ldc, accumulate || t > 0);
  }
  if (!pass || (!epilogue.bias && !epilogue.act)) return;
  static const Activation identity;
  const Activation& act = epilogue.act ? *epilogue.act : identity;
  for (int r = 0; r < r1 - r0; r++)
    act.apply(c + static_cast<size_t>(r) * ldc, static_cast<size_t>(n),
              epilogue.bias ? epilogue.bias[r] : 0.0f);
}

}  // namespace ncnn
