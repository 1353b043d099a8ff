// Sums and maxima over runs of floats in lane-wise partials, so they vectorise without
// -ffast-math (the order of the additions differs from a plain loop by rounding only).
#pragma once

#include <cstddef>

namespace ncnn {

float sum_of(const float* x, size_t n);
float max_of(const float* x, size_t n);  // n >= 1

}  // namespace ncnn
