/*
 * Sums and maxima keep 16 independent partials, one per float lane of a 512-bit vector, and merge
 * them once at the end.
 */
#include "ncnn/reduce.h"

#include <algorithm>

#include "ncnn/simd.h"

namespace ncnn {
namespace {

constexpr size_t kLanes = 16;

}  // namespace

NCNN_KERNEL float sum_of(const float* x, size_t n) {
  float part[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; j++) part[j] += x[i + j];
  float s = 0;
  // The tail is added before the partials, which fixes the order of the additions.
  for (; i < n; i++) s += x[i];
  for (size_t j = 0; j < kLanes; j++) s += part[j];
  return s;
}

NCNN_KERNEL float max_of(const float* x, size_t n) {
  // Reads x[0] unconditionally, so n must be at least 1; below 16 elements only the scalar loop
  // runs.
  float m = x[0];
  size_t i = 0;
  if (n >= kLanes) {
    float part[kLanes];
    for (size_t j = 0; j < kLanes; j++) part[j] = x[j];
    for (i = kLanes; i + kLanes <= n; i += kLanes)
      for (size_t j = 0; j < kLanes; j++) part[j] = part[j] > x[i + j] ? part[j] : x[i + j];
    for (size_t j = 0; j < kLanes; j++) m = std::max(m, part[j]);
  }
  for (; i < n; i++) m = std::max(m, x[i]);
  return m;
}

}  // namespace ncnn
