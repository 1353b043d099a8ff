// AVX-512 and AVX2 depthwise kernels: 16 (or 8) outputs of a row accumulate in a register over
// all taps, so each output is stored once.
#include <immintrin.h>

#include "ncnn/activation_avx512.h"
#include "ncnn/layer/conv_kernels.h"

namespace ncnn {
namespace {

template <int K, int SW>
__attribute__((target("avx512f"))) void dw_avx512(const float* src, int wp, const float* k, int sh,
                                                  float bias, float* dst, int ow, int oh, const Finish& f) {
  // Lane indices into the 32 floats of two loads: lane i takes element 2i, which gives every
  // second input for stride 2.
  const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  __m512 kv[K * K];
  // Each tap is broadcast once per call and kept in registers for all rows.
  for (int i = 0; i < K * K; i++) kv[i] = _mm512_set1_ps(k[i]);
  const __m512 b = _mm512_set1_ps(bias);
  for (int oy = 0; oy < oh; oy++) {
    // Output row oy reads K padded rows starting sh rows per output row down.
    const float* rows = src + static_cast<size_t>(oy * sh) * wp;
    float* d = dst + static_cast<size_t>(oy) * ow;
    for (int x = 0; x < ow; x += 16) {
      __m512 acc = b;
      for (int ky = 0; ky < K; ky++) {
        // Output x reads from input column x*SW onward.
        const float* s = rows + static_cast<size_t>(ky) * wp + x * SW;
        for (int kx = 0; kx < K; kx++) {
          __m512 v;
          if constexpr (SW == 1) {
            v = _mm512_loadu_ps(s + kx);
          } else {
            v = _mm512_permutex2var_ps(_mm512_loadu_ps(s + kx), evens, _mm512_loadu_ps(s + kx + 16));
          }
          acc = _mm512_fmadd_ps(kv[ky * K + kx], v, acc);
        }
      }
      int n = ow - x;
      // Only the outputs that remain are written, e.g. ow=23 at x=16 gives n=7 and mask 0x7f.
      __mmask16 m = n >= 16 ? 0xffff : static_cast<__mmask16>((1u << n) - 1);
      // The bias is already in acc, so finish adds 0 and applies the fused activation.
      _mm512_mask_storeu_ps(d + x, m, finish(acc, 0.0f, f));
    }
  }
}

// Eight inputs of a row from s on, every SW-th.
template <int SW>
__attribute__((target("avx2,fma"))) inline __m256 load8(const float* s) {
  if constexpr (SW == 1) {
    return _mm256_loadu_ps(s);
  } else {
    __m256 lo = _mm256_loadu_ps(s), hi = _mm256_loadu_ps(s + 8);
    // Within each 128-bit half this takes elements 0 and 2 of lo, then of hi: s0,s2,s8,s10 |
    // s4,s6,s12,s14.
    __m256 ev = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    // The 64-bit pairs are reordered as 0,2,1,3, which gives s0,s2,s4,...,s14 in order.
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(ev), _MM_SHUFFLE(3, 1, 2, 0)));
  }
}

// Eight outputs of one row at x: bias + the taps in order.
template <int K, int SW>
__attribute__((target("avx2,fma"))) inline __m256 dw_avx2_at(const float* rows, int wp, const float* k, int x,
                                                             __m256 b) {
  __m256 acc = b;
  for (int ky = 0; ky < K; ky++) {
    const float* s = rows + static_cast<size_t>(ky) * wp + x * SW;
    for (int kx = 0; kx < K; kx++) {
      acc = _mm256_fmadd_ps(_mm256_set1_ps(k[ky * K + kx]), load8<SW>(s + kx), acc);
    }
  }
  return acc;
}

// Four runs of eight outputs at once, whose sums are independent, so the multiply-adds of one
// wait less on those before them.
template <int K, int SW>
__attribute__((target("avx2,fma"))) void dw_avx2(const float* src, int wp, const float* k, int sh, float bias,
                                                 float* dst, int ow, int oh, const Finish& f) {
  const __m256 b = _mm256_set1_ps(bias);
  alignas(32) float tail[8];
  for (int oy = 0; oy < oh; oy++) {
    const float* rows = src + static_cast<size_t>(oy * sh) * wp;
    float* d = dst + static_cast<size_t>(oy) * ow;
    int x = 0;
    // Blocks of 32 outputs; the rest go eight at a time below.
    for (; x + 32 <= ow; x += 32) {
      __m256 acc[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; i++) acc[i] = b;
      for (int ky = 0; ky < K; ky++) {
        for (int kx = 0; kx < K; kx++) {
          // One broadcast of the tap feeds all four accumulators.
          const __m256 kv = _mm256_set1_ps(k[ky * K + kx]);
#pragma GCC unroll 4
          for (int i = 0; i < 4; i++) {
            const float* s = rows + static_cast<size_t>(ky) * wp + (x + 8 * i) * SW + kx;
            acc[i] = _mm256_fmadd_ps(kv, load8<SW>(s), acc[i]);
          }
        }
      }
#pragma GCC unroll 4
      for (int i = 0; i < 4; i++) _mm256_storeu_ps(d + x + 8 * i, finish(acc[i], 0.0f, f));
    }
    for (; x < ow; x += 8) {
      const __m256 acc = finish(dw_avx2_at<K, SW>(rows, wp, k, x, b), 0.0f, f);
      int n = ow - x;
      // For example ow=23 takes x=0 and x=8 as full stores, and x=16 with n=7 goes through tail.
      if (n >= 8) {
        _mm256_storeu_ps(d + x, acc);
      } else {
        // The aligned store needs tail's 32-byte alignment.
        _mm256_store_ps(tail, acc);
        for (int i = 0; i < n; i++) d[x + i] = tail[i];
      }
    }
  }
}

using DwKernel = void (*)(const float*, int, const float*, int, float, float*, int, int, const Finish&);

bool avx512_picked(bool allow_avx512) {
  // The CPU is queried once per process, but the caller's flag is checked on every call.
  static const bool has_avx512 = __builtin_cpu_supports("avx512f");
  return has_avx512 && allow_avx512;
}

// The caller only passes k of 3 or 5 and sw of 1 or 2, so any k other than 3 means 5 and any sw
// other than 1 means 2. AVX-512 is chosen before AVX2, and nullptr means neither is present.
DwKernel pick(int k, int sw, bool allow_avx512) {
  const bool avx512 = avx512_picked(allow_avx512);
  // Both features are needed because the AVX2 kernels use fused multiply-add.
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx512) {
    if (k == 3) return sw == 1 ? dw_avx512<3, 1> : dw_avx512<3, 2>;
    return sw == 1 ? dw_avx512<5, 1> : dw_avx512<5, 2>;
  }
  if (avx2) {
    if (k == 3) return sw == 1 ? dw_avx2<3, 1> : dw_avx2<3, 2>;
    return sw == 1 ? dw_avx2<5, 1> : dw_avx2<5, 2>;
  }
  return nullptr;
}

}  // namespace

bool depthwise_plane_fast(const float* src, int wp, const float* k, const ConvGeometry& g, float bias,
                          float* dst, int ow, int oh, const Activation* act, bool allow_avx512) {
  // Only square 3x3 or 5x5 kernels without dilation are handled, while sh may be any value. On
  // false nothing is written, so the caller must use another path.
  if (g.kw != g.kh || (g.kw != 3 && g.kw != 5) || g.dw != 1 || g.dh != 1) return false;
  if (g.sw != 1 && g.sw != 2) return false;
  DwKernel f = pick(g.kw, g.sw, allow_avx512);
  if (!f) return false;
  // A fused activation runs in registers through finish; any other non-null activation runs as a
  // second pass over the ow*oh outputs.
  const bool fused = in_kernel(act);
  f(src, wp, k, g.sh, bias, dst, ow, oh, fused ? finish_of(act) : Finish{});
  if (!fused && act) act->apply(dst, static_cast<size_t>(ow) * oh);
  return true;
}

}  // namespace ncnn
