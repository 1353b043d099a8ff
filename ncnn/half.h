// Weights kept as IEEE halves: half the resident bytes of float32, widened by the F16C
// instructions just before a product reads them. Used only where the CPU has F16C; elsewhere
// the weights stay float32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ncnn {

bool has_f16c();
// Requires has_f16c(). Rounds to nearest even; values past the half range become infinities.
void floats_to_halves(const float* src, size_t n, uint16_t* dst);
void halves_to_floats(const uint16_t* src, size_t n, float* dst);
// Requires has_f16c(). Each value rounded to the nearest half and widened back (dst may be src):
// float32 weights that a kernel reads as the half-weight products would.
void round_through_halves(const float* src, size_t n, float* dst);

}  // namespace ncnn
