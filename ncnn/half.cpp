/*
 * Converts float32 to IEEE halves and back with F16C instructions: eight values per step when
 * narrowing, sixteen when widening, and a scalar tail through the one-lane form of the same
 * instruction. round_through_halves narrows the whole input into a temporary buffer before
 * widening any of it, so dst may be src.
 */
#include "ncnn/half.h"

#include <immintrin.h>

#include <vector>

namespace ncnn {

bool has_f16c() {
  // Evaluated once, on the first call; AVX is required as well because the 256-bit conversions use
  // AVX registers.
  static const bool yes = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
  return yes;
}

// The target attribute lets these use F16C without building the whole program for it, so callers
// must check has_f16c first.
__attribute__((target("avx,f16c"))) void floats_to_halves(const float* src, size_t n, uint16_t* dst) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
  for (; i < n; i++)
    dst[i] = static_cast<uint16_t>(
        _mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(src[i]), _MM_FROUND_TO_NEAREST_INT), 0));
}

__attribute__((target("avx,f16c"))) void halves_to_floats(const uint16_t* src, size_t n, float* dst) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
    _mm256_storeu_ps(dst + i + 8,
                     _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8))));
  }
  for (; i < n; i++) dst[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(src[i])));
}

void round_through_halves(const float* src, size_t n, float* dst) {
  std::vector<uint16_t> halves(n);
  floats_to_halves(src, n, halves.data());
  halves_to_floats(halves.data(), n, dst);
}

}  // namespace ncnn
