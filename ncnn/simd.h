// Run-time kernel selection: a function marked NCNN_KERNEL is compiled for AVX-512, for AVX2 with
// FMA and for baseline x86-64, and the loader picks the best the CPU has. Plain loops in such
// functions are what the compiler vectorises; keep them free of cross-iteration dependences.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__x86_64__) && !defined(NCNN_NO_CLONES)
#define NCNN_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define NCNN_KERNEL
#endif

namespace ncnn {

// exp with about 2 ulp error, written so that loops over it vectorise. NaN stays NaN: the
// clamp sends it to the range (std::max(lo, NaN) is lo) so the integer conversion below is
// always defined, and the select at the end puts it back.
inline float exp_fast(float in) {
  float x = std::min(88.0f, std::max(-87.0f, in));
  float t = x * 1.44269504088896341f;
  float k = (t + 12582912.0f) - 12582912.0f;  // round to nearest
  float f = x - k * 0.693145751953125f;
  f = f - k * 1.428606765330187e-06f;
  float p = 1.9875691500e-4f;
  p = p * f + 1.3981999507e-3f;
  p = p * f + 8.3334519073e-3f;
  p = p * f + 4.1665795894e-2f;
  p = p * f + 1.6666665459e-1f;
  p = p * f + 5.0000001201e-1f;
  p = p * f * f + f + 1.0f;
  int32_t ki = static_cast<int32_t>(k);
  float r = p * std::bit_cast<float>(static_cast<int32_t>((ki + 127) << 23));
  return in == in ? r : in;
}

inline float sigmoid_fast(float x) {
  return 1.0f / (1.0f + exp_fast(-x));
}

}  // namespace ncnn
