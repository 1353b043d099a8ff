// Resizing a cut up to the recogniser's input height. A small line is stretched two to four times
// over, and the runtime's bilinear resize blurs its thin strokes and narrow word gaps together;
// the cubic convolution kernel keeps them apart.
#pragma once

#include <cstdint>
#include <vector>

namespace qs::ppocr {

// The kernel's parameter for a cut h pixels high stretched to the input height: -0.5, which
// reproduces straight ramps, or a sharper -0.75 for a cut stretched more than about 2.3 times
// (under kSharpBelow rows), whose strokes the stretch blurs most.
inline constexpr int kSharpBelow = 21;
double CubicSharpness(int h);

// Resizes w x h packed 4-byte pixels (stride bytes a row) to tw x th into out, each byte of a
// pixel on its own, by cubic convolution with parameter a; taps past an edge take the edge's
// pixel. Made for stretching: a shrinking resize would need the kernel widened.
void ResampleCubic(const uint8_t* pix, int w, int h, int stride, int tw, int th, double a,
                   std::vector<uint8_t>* out);

}  // namespace qs::ppocr
