/*
 * Multiplies a fixed matrix A (a layer's weights, rows by cols) by columns of B into C, applying
 * the bias and activation either inside the kernels or in one pass afterwards. PackedMatrix stores
 * A once: row-major for sgemm, or in panels of kP rows interleaved by column for the AVX-512 8x32
 * and AVX2 8x16 kernels, which vector_isa picks once per process. With half it keeps only a
 * half-precision copy, which multiply_taps widens on each call unless the caller passes rows
 * widened beforehand by widen. multiply_taps sums over taps, each a slice of A's columns times B
 * shifted by an offset, through multiply_blocks, which cuts each tap into runs and decides which
 * run first writes C and which finishes it.
 */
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

// An 8 x 32 block of C from K rows of one panel (a[k][8]) and 32 columns of B; rows and the
// column masks trim the edges. The accumulators stay in registers over the whole K; the last
// run over K finishes the values (f non-null). With prefetch (the first panel of a column
// block) it fetches the next 32 columns of each B row: the rows are channel planes far apart,
// which the hardware prefetchers do not follow.
template <bool Accumulate, bool Full>
__attribute__((target("avx512f"))) void block8x32(int K, const float* a, const float* b, int ldb, float* c,
                                                  int ldc, int rows, __mmask16 m0, __mmask16 m1,
                                                  const Finish* f, bool prefetch) {
  // One pair of 16-lane accumulators per panel row, kP rows by 32 columns, held in registers for
  // the whole K loop.
  __m512 lo[kP], hi[kP];
#pragma GCC unroll 8
  for (int r = 0; r < kP; r++) lo[r] = hi[r] = _mm512_setzero_ps();
  for (int k = 0; k < K; k++) {
    const float* bk = b + static_cast<size_t>(k) * ldb;
    if (prefetch) {
      _mm_prefetch(reinterpret_cast<const char*>(bk + 32), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(bk + 48), _MM_HINT_T0);
    }
    // Masked loads read zero in lanes past the block's width without touching that memory, so a
    // narrow last block never reads beyond B's row.
    __m512 b0 = Full ? _mm512_loadu_ps(bk) : _mm512_maskz_loadu_ps(m0, bk);
    __m512 b1 = Full ? _mm512_loadu_ps(bk + 16) : _mm512_maskz_loadu_ps(m1, bk + 16);
    const float* ak = a + static_cast<size_t>(k) * kP;
#pragma GCC unroll 8
    for (int r = 0; r < kP; r++) {
      // Each panel row's value at k is broadcast and multiplied into both halves of the 32
      // columns.
      __m512 av = _mm512_set1_ps(ak[r]);
      lo[r] = _mm512_fmadd_ps(av, b0, lo[r]);
      hi[r] = _mm512_fmadd_ps(av, b1, hi[r]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < kP; r++) {
    // Panel rows past rows are zero padding with no row of C behind them, so they are never
    // stored.
    if (r >= rows) break;
    float* cr = c + static_cast<size_t>(r) * ldc;
    if constexpr (Accumulate) {
      // Existing C is added once after the whole K sum, not folded into the accumulators at the
      // start; the AVX2 kernel does the same.
      lo[r] = _mm512_add_ps(lo[r], _mm512_maskz_loadu_ps(m0, cr));
      hi[r] = _mm512_add_ps(hi[r], _mm512_maskz_loadu_ps(m1, cr + 16));
    }
    if (f) {
      // f->bias already points at this panel's first row, set by multiply_blocks.
      lo[r] = finish(lo[r], f->bias ? f->bias[r] : 0.0f, *f);
      hi[r] = finish(hi[r], f->bias ? f->bias[r] : 0.0f, *f);
    }
    // Masked stores leave C's columns past the width untouched.
    _mm512_mask_storeu_ps(cr, m0, lo[r]);
    _mm512_mask_storeu_ps(cr + 16, m1, hi[r]);
  }
}

// An 8 x 16 block of C as two passes of 4 rows by 16 columns (eight accumulators of the sixteen
// registers), for AVX2 with FMA; w (1..16) trims the columns. Each value is summed in the same
// order as on AVX-512, so both give the same bits.
template <bool Accumulate>
__attribute__((target("avx2,fma"))) void block8x16(int K, const float* a, const float* b, int ldb, float* c,
                                                   int ldc, int rows, int w, const Finish* f, bool prefetch) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lane i is set in m0 when i < w and in m1 when i < w - 8: with w = 11, m0 has all 8 lanes and
  // m1 the first 3.
  const __m256i m0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(w), lane);
  const __m256i m1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(w - 8), lane);
  const bool full = w == 16;
  // Two passes of 4 rows, h = 0 and h = 4; with rows of 4 or fewer the second pass is skipped.
  for (int h = 0; h < kP && h < rows; h += 4) {
    __m256 lo[4], hi[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; r++) lo[r] = hi[r] = _mm256_setzero_ps();
    for (int k = 0; k < K; k++) {
      const float* bk = b + static_cast<size_t>(k) * ldb;
      // Only the first pass prefetches, since the second reads the same B rows the first has just
      // brought in; floats 16 and 31 cover both ends of the next 16 columns even when they
      // straddle two 64-byte lines.
      if (prefetch && h == 0) {
        _mm_prefetch(reinterpret_cast<const char*>(bk + 16), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(bk + 31), _MM_HINT_T0);
      }
      const __m256 b0 = full ? _mm256_loadu_ps(bk) : _mm256_maskload_ps(bk, m0);
      const __m256 b1 = full ? _mm256_loadu_ps(bk + 8) : _mm256_maskload_ps(bk + 8, m1);
      // Rows h..h+3 of panel column k, which the packed layout keeps as kP consecutive values.
      const float* ak = a + static_cast<size_t>(k) * kP + h;
#pragma GCC unroll 4
      for (int r = 0; r < 4; r++) {
        const __m256 av = _mm256_broadcast_ss(ak + r);
        lo[r] = _mm256_fmadd_ps(av, b0, lo[r]);
        hi[r] = _mm256_fmadd_ps(av, b1, hi[r]);
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < 4; r++) {
      // Rows past rows are panel padding and are not stored.
      if (h + r >= rows) break;
      float* cr = c + static_cast<size_t>(h + r) * ldc;
      if constexpr (Accumulate) {
        lo[r] = _mm256_add_ps(lo[r], full ? _mm256_loadu_ps(cr) : _mm256_maskload_ps(cr, m0));
        hi[r] = _mm256_add_ps(hi[r], full ? _mm256_loadu_ps(cr + 8) : _mm256_maskload_ps(cr + 8, m1));
      }
      if (f) {
        lo[r] = finish(lo[r], f->bias ? f->bias[h + r] : 0.0f, *f);
        hi[r] = finish(hi[r], f->bias ? f->bias[h + r] : 0.0f, *f);
      }
      if (full) {
        _mm256_storeu_ps(cr, lo[r]);
        _mm256_storeu_ps(cr + 8, hi[r]);
      } else {
        _mm256_maskstore_ps(cr, m0, lo[r]);
        _mm256_maskstore_ps(cr + 8, m1, hi[r]);
      }
    }
  }
}

enum class Isa { None, AVX2, AVX512 };

Isa vector_isa() {
  // Evaluated once, on the first call: AVX-512F first, then AVX2 together with FMA; anything else
  // takes the unpacked path.
  static const Isa isa = __builtin_cpu_supports("avx512f")                                 ? Isa::AVX512
                         : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Isa::AVX2
                                                                                           : Isa::None;
  return isa;
}

// K is cut into runs of at most kRun rows that never span a tap, so the columns of B that every
// panel reads stay in L1; C takes each run's sum in turn. block(add, K, a, b, c, rows, w, finish,
// prefetch) computes one panel's block of Cols columns (w of them real).
constexpr int kRun = 128;

template <int Cols, class Block>
void multiply_blocks(const float* panels, int K, int rows, int n, const float* b, int ldb,
                     const std::ptrdiff_t* offsets, int taps, float* c, int ldc, bool accumulate,
                     const Finish* f, const Block& block) {
  // The panel count rounds up; the last panel's rows past rows are zero.
  const int npanels = (rows + kP - 1) / kP;
  // Each tap covers run columns of A; multiply_taps calls here only when cols_ divides evenly by
  // taps.
  const int run = K / taps;
  const int pieces = (run + kRun - 1) / kRun;
  for (int j = 0; j < n; j += Cols) {
    const int w = std::min(Cols, n - j);
    bool add = accumulate;
    for (int t = 0; t < taps; t++) {
      for (int piece = 0; piece < pieces; piece++) {
        // The run is split into nearly equal pieces of at most kRun rows: run = 300 gives 0-100,
        // 100-200, 200-300, and run = 129 gives 0-64 and 64-129.
        const int k0 = run * piece / pieces, k1 = run * (piece + 1) / pieces;
        const float* bt = b + offsets[t] + static_cast<size_t>(k0) * ldb + j;
        // Only the last piece of the last tap finishes C, once every product has been added.
        const bool last = t == taps - 1 && piece == pieces - 1;
        for (int p = 0; p < npanels; p++) {
          // Panel p begins at p * K * kP floats and column k of a panel at k * kP, so this points
          // at tap t's column t * run + k0.
          const float* a = panels + (static_cast<size_t>(p) * K + t * run + k0) * kP;
          float* cp = c + static_cast<size_t>(p) * kP * ldc + j;
          const int r = std::min(kP, rows - p * kP);
          Finish fp;
          if (last && f) {
            fp = *f;
            // Each panel gets the bias of its own first row; the copy in fp leaves the caller's
            // Finish unchanged.
            if (fp.bias) fp.bias += p * kP;
          }
          // Prefetches only from the first panel, and only when a further column block follows.
          block(add, k1 - k0, a, bt, cp, r, w, last && f ? &fp : nullptr, p == 0 && j + Cols < n);
        }
        // The first piece of a column block writes C, or adds to it when accumulate is set; every
        // later piece adds onto what earlier pieces left.
        add = true;
      }
    }
  }
}

void multiply_vector(const float* panels, int K, int rows, int n, const float* b, int ldb,
                     const std::ptrdiff_t* offsets, int taps, float* c, int ldc, bool accumulate,
                     const Finish* f) {
  if (vector_isa() == Isa::AVX512) {
    multiply_blocks<32>(
        panels, K, rows, n, b, ldb, offsets, taps, c, ldc, accumulate, f,
        [&](bool add, int k, const float* a, const float* bk, float* cp, int r, int w, const Finish* fin,
            bool prefetch) {
          // The low w bits of the first mask and the next w - 16 of the second: w = 20 gives
          // 0xffff and 0x000f, w = 10 gives 0x03ff and 0.
          const __mmask16 m0 = w >= 16 ? 0xffff : static_cast<__mmask16>((1u << w) - 1);
          const __mmask16 m1 = w >= 32 ? 0xffff : w <= 16 ? 0 : static_cast<__mmask16>((1u << (w - 16)) - 1);
          // Full-width blocks take the unmasked loads.
          if (w == 32) {
            if (add) {
              block8x32<true, true>(k, a, bk, ldb, cp, ldc, r, m0, m1, fin, prefetch);
            } else {
              block8x32<false, true>(k, a, bk, ldb, cp, ldc, r, m0, m1, fin, prefetch);
            }
          } else if (add) {
            block8x32<true, false>(k, a, bk, ldb, cp, ldc, r, m0, m1, fin, prefetch);
          } else {
            block8x32<false, false>(k, a, bk, ldb, cp, ldc, r, m0, m1, fin, prefetch);
          }
        });
    return;
  }
  // Reached only on AVX2 with FMA, since packed_ is set only when vector_isa is not None.
  multiply_blocks<16>(panels, K, rows, n, b, ldb, offsets, taps, c, ldc, accumulate, f,
                      [&](bool add, int k, const float* a, const float* bk, float* cp, int r, int w,
                          const Finish* fin, bool prefetch) {
                        if (add) {
                          block8x16<true>(k, a, bk, ldb, cp, ldc, r, w, fin, prefetch);
                        } else {
                          block8x16<false>(k, a, bk, ldb, cp, ldc, r, w, fin, prefetch);
                        }
                      });
}

}  // namespace

PackedMatrix::PackedMatrix(const float* a, int lda, int rows, int cols, bool vector_kernels, bool half)
    : rows_(rows), cols_(cols), packed_(vector_kernels && vector_isa() != Isa::None) {
  // Empty shapes store no data.
  if (rows <= 0 || cols <= 0) return;
  if (!packed_) {
    // Copies row by row, dropping the source stride lda so rows end up cols apart.
    data_ = Mat::create1(rows * cols, Storage::Owned);
    for (int m = 0; m < rows; m++)
      std::copy_n(a + static_cast<size_t>(m) * lda, cols, data_.data + static_cast<size_t>(m) * cols);
  } else {
    const int npanels = (rows + kP - 1) / kP;
    // Rounded up to whole panels, so each panel holds kP * cols floats.
    data_ = Mat::create1(npanels * kP * cols, Storage::Owned);
    for (int p = 0; p < npanels; p++)
      for (int k = 0; k < cols; k++)
        for (int r = 0; r < kP; r++) {
          const int m = p * kP + r;
          // Column k of panel p keeps its kP row values together; rows past rows are zero, so the
          // kernels can read every panel whole.
          data_.data[(static_cast<size_t>(p) * cols + k) * kP + r] =
              m < rows ? a[static_cast<size_t>(m) * lda + k] : 0.0f;
        }
  }
  // Without F16C, half is ignored and the float copy is kept.
  if (half && has_f16c()) {
    halves_.resize(data_.total());
    floats_to_halves(data_.data, halves_.size(), halves_.data());
    // Dropping the float copy leaves only the halves, half the bytes of float32 storage.
    data_ = Mat();
  }
}

Mat PackedMatrix::widen(int r0, int r1) const {
  // An empty Mat when A is held as floats or the range is empty; multiply_taps then reads data_ or
  // returns early.
  if (halves_.empty() || r1 <= r0) return Mat();
  // Packed, the copy starts at the panel holding r0 and covers whole panels: with 8-row panels, r0
  // = 8, r1 = 20 and 10 columns give from = 80 and count = 2 * 8 * 10 = 160.
  const size_t from = packed_ ? static_cast<size_t>(r0 / kP) * cols_ * kP : static_cast<size_t>(r0) * cols_;
  const size_t count = packed_ ? static_cast<size_t>((r1 - r0 + kP - 1) / kP) * kP * cols_
                               : static_cast<size_t>(r1 - r0) * cols_;
  Mat wide = Mat::create1(static_cast<int>(count), Storage::Scratch);
  halves_to_floats(halves_.data() + from, count, wide.data);
  return wide;
}

void PackedMatrix::multiply(int r0, int r1, int n, const float* b, int ldb, float* c, int ldc,
                            bool accumulate, const Epilogue& epilogue, const Mat& wide) const {
  // One tap at offset zero, so B is read as it is.
  const std::ptrdiff_t zero = 0;
  multiply_taps(r0, r1, n, b, ldb, &zero, 1, c, ldc, accumulate, epilogue, wide);
}

void PackedMatrix::multiply_taps(int r0, int r1, int n, const float* b, int ldb,
                                 const std::ptrdiff_t* offsets, int taps, float* c, int ldc, bool accumulate,
                                 const Epilogue& epilogue, const Mat& wide) const {
  // Nothing is written to C for an empty range, no columns, no taps, or columns that do not split
  // evenly into taps.
  if (r1 <= r0 || n <= 0 || cols_ <= 0 || taps <= 0 || cols_ % taps) return;
  bool pass = true;  // the epilogue still to run over C
  // The values of rows r0..r1 (whole panels when packed) as float32.
  const size_t from = packed_ ? static_cast<size_t>(r0 / kP) * cols_ * kP : static_cast<size_t>(r0) * cols_;
  Mat widened;
  const float* a = nullptr;
  if (halves_.empty()) {
    a = data_.data + from;
  } else if (!wide.empty()) {
    // A wide Mat from the caller must cover the same rows, as widen(r0, r1) gives; several calls
    // can then share one widening.
    a = wide.data;
  } else {
    widened = widen(r0, r1);
    a = widened.data;
  }
  if (packed_) {
    // Activations the kernel can apply are fused with the bias into the last run's store;
    // otherwise the kernels write plain sums and the epilogue runs below.
    const bool fused = in_kernel(epilogue.act);
    Finish f = fused ? finish_of(epilogue.act) : Finish{};
    f.bias = epilogue.bias;
    multiply_vector(a, cols_, r1 - r0, n, b, ldb, offsets, taps, c, ldc, accumulate, fused ? &f : nullptr);
    pass = !fused;
  } else {
    // Unpacked: one sgemm per tap over its slice of A's columns (leading dimension cols_), each
    // tap after the first adding onto C.
    const int run = cols_ / taps;
    for (int t = 0; t < taps; t++)
      sgemm(r1 - r0, n, run, a + t * run, cols_, b + offsets[t], ldb, c, ldc, accumulate || t > 0);
  }
  // Skipped when the kernels already finished C or there is neither a bias nor an activation.
  if (!pass || (!epilogue.bias && !epilogue.act)) return;
  static const Activation identity;
  // With only a bias set, a default-constructed Activation is applied with each row's bias.
  const Activation& act = epilogue.act ? *epilogue.act : identity;
  // epilogue.bias is indexed from r0's row, as in the fused path.
  for (int r = 0; r < r1 - r0; r++)
    act.apply(c + static_cast<size_t>(r) * ldc, static_cast<size_t>(n),
              epilogue.bias ? epilogue.bias[r] : 0.0f);
}

}  // namespace ncnn
