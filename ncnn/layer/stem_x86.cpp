// 3x3 stride-2 convolution of a few input channels (a net's stem) on AVX-512: 16 outputs of a
// row stay in a register per output channel over all 9 * c taps, and each tap's inputs are
// taken from the row as loaded (evens and odds), with no phase-split copy, no product tiles
// and no cropping copy.
#include <immintrin.h>

#include <algorithm>

#include "ncnn/activation_avx512.h"
#include "ncnn/layer/conv_kernels.h"

namespace ncnn {
namespace {

__attribute__((target("avx512f"))) inline __mmask16 first(int n) {
  return n >= 16 ? static_cast<__mmask16>(0xffff) : n <= 0 ? 0 : static_cast<__mmask16>((1u << n) - 1);
}

// Output rows [y0, y1) of output channels [o0, o0 + N).
template <int N>
__attribute__((target("avx512f"))) void stem_rows(const Mat& in, const float* w, int out, int o0,
                                                  const float* bias, const Finish& f, int y0, int y1,
                                                  Mat& top) {
  const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odds = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  const __m512i next = _mm512_set_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const int wp = in.w, ow = top.w;
  for (int oy = y0; oy < y1; oy++) {
    for (int x0 = 0; x0 < ow; x0 += 16) {
      __m512 acc[N];
#pragma GCC unroll 16
      for (int o = 0; o < N; o++) acc[o] = _mm512_setzero_ps();
      // Loads stop at the row's end: the last row of the last plane has nothing after it.
      const int avail = wp - 2 * x0;
      const __mmask16 m0 = first(avail), m1 = first(avail - 16), m2 = first(std::min(avail - 32, 1));
      for (int c = 0; c < in.c; c++) {
        for (int ky = 0; ky < 3; ky++) {
          const float* r = in.channel(c) + static_cast<size_t>(2 * oy + ky) * wp + 2 * x0;
          const __m512 a = _mm512_maskz_loadu_ps(m0, r);
          const __m512 b = _mm512_maskz_loadu_ps(m1, r + 16);
          const __m512 e0 = _mm512_permutex2var_ps(a, evens, b);
          const __m512 e1 = _mm512_permutex2var_ps(a, odds, b);
          const __m512 e2 = _mm512_permutex2var_ps(e0, next, _mm512_maskz_loadu_ps(m2, r + 32));
          const float* t = w + static_cast<size_t>((c * 3 + ky) * 3) * out + o0;
#pragma GCC unroll 16
          for (int o = 0; o < N; o++) {
            acc[o] = _mm512_fmadd_ps(_mm512_set1_ps(t[o]), e0, acc[o]);
            acc[o] = _mm512_fmadd_ps(_mm512_set1_ps(t[out + o]), e1, acc[o]);
            acc[o] = _mm512_fmadd_ps(_mm512_set1_ps(t[2 * out + o]), e2, acc[o]);
          }
        }
      }
      const __mmask16 m = first(ow - x0);
#pragma GCC unroll 16
      for (int o = 0; o < N; o++) {
        float* d = top.channel(o0 + o) + static_cast<size_t>(oy) * ow + x0;
        _mm512_mask_storeu_ps(d, m, finish(acc[o], bias ? bias[o0 + o] : 0.0f, f));
      }
    }
  }
}

}  // namespace

bool conv3x3s2_fast(const RunContext& ctx, const Mat& padded, const float* w, int out, const float* bias,
                    const Activation* act, Mat& top) {
  static const bool has_avx512 = __builtin_cpu_supports("avx512f");
  if (!has_avx512 || out % 8 || !in_kernel(act) || padded.c > 4) return false;
  if (2 * (top.w - 1) + 3 > padded.w || 2 * (top.h - 1) + 3 > padded.h) return false;
  const Finish f = finish_of(act);
  parallel_for(
      ctx, top.h,
      [&](int y0, int y1) {
        int o0 = 0;
        for (; o0 + 16 <= out; o0 += 16) stem_rows<16>(padded, w, out, o0, bias, f, y0, y1, top);
        if (o0 < out) stem_rows<8>(padded, w, out, o0, bias, f, y0, y1, top);
      },
      top.total());
  return true;
}

}  // namespace ncnn
