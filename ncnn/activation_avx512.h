// The fused activations (see activation.h) on AVX-512 and AVX2 registers, for kernels that finish
// their outputs before storing them. Only for code compiled for avx512f, or avx2 with fma.
#pragma once

#include <immintrin.h>

#include "ncnn/activation.h"

namespace ncnn {

// What a kernel does to a finished value: + bias, then the activation.
struct Finish {
  const float* bias = nullptr;  // per row, where the kernel has rows
  int act = 0;                  // an Activation type the kernels have: 0, 1, 2, 3 or 6
  float a = 0, b = 0;
};

// True when act (null: none) runs in the kernels; others run as a pass afterwards.
inline bool in_kernel(const Activation* act) {
  return !act || act->type == 0 || act->type == 1 || act->type == 2 || act->type == 3 || act->type == 6;
}

inline Finish finish_of(const Activation* act) {
  Finish f;
  if (act) {
    f.act = act->type;
    f.a = act->a;
    f.b = act->b;
  }
  return f;
}

// The masked forms: GCC 12's plain _mm512_max_ps and _mm512_min_ps trip -Wmaybe-uninitialized.
__attribute__((target("avx512f"))) inline __m512 vmax(__m512 x, __m512 y) {
  return _mm512_mask_max_ps(x, static_cast<__mmask16>(0xffff), x, y);
}
__attribute__((target("avx512f"))) inline __m512 vmin(__m512 x, __m512 y) {
  return _mm512_mask_min_ps(x, static_cast<__mmask16>(0xffff), x, y);
}

// act(v + bias) for f's activation.
__attribute__((target("avx512f"))) inline __m512 finish(__m512 v, float bias, const Finish& f) {
  if (bias != 0.0f) v = _mm512_add_ps(v, _mm512_set1_ps(bias));
  switch (f.act) {
    case 1:
    case 2: {
      __mmask16 neg = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LE_OQ);
      return _mm512_mask_mul_ps(v, neg, v, _mm512_set1_ps(f.a));
    }
    case 3:
      return vmin(vmax(v, _mm512_set1_ps(f.a)), _mm512_set1_ps(f.b));
    case 6: {
      __m512 g = _mm512_fmadd_ps(v, _mm512_set1_ps(f.a), _mm512_set1_ps(f.b));
      g = vmin(vmax(g, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
      return _mm512_mul_ps(v, g);
    }
    default:
      return v;
  }
}

// The same on eight lanes, value for value.
__attribute__((target("avx2,fma"))) inline __m256 finish(__m256 v, float bias, const Finish& f) {
  if (bias != 0.0f) v = _mm256_add_ps(v, _mm256_set1_ps(bias));
  switch (f.act) {
    case 1:
    case 2: {
      const __m256 neg = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LE_OQ);
      return _mm256_blendv_ps(v, _mm256_mul_ps(v, _mm256_set1_ps(f.a)), neg);
    }
    case 3:
      return _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(f.a)), _mm256_set1_ps(f.b));
    case 6: {
      __m256 g = _mm256_fmadd_ps(v, _mm256_set1_ps(f.a), _mm256_set1_ps(f.b));
      g = _mm256_min_ps(_mm256_max_ps(g, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
      return _mm256_mul_ps(v, g);
    }
    default:
      return v;
  }
}

}  // namespace ncnn
