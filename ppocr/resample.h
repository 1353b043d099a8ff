// Resizing a cut up to the recogniser's input height. A small line is stretched two to four times
// over, and the runtime's bilinear resize blurs its thin strokes and narrow word gaps together;
// the cubic convolution kernel keeps them apart. Less stretched cuts keep the runtime's resize:
// the kernel cost small grey text there its hyphens.
#pragma once

#include <cstdint>
#include <vector>

namespace qs::ppocr {

// Cuts under kStretchBelow rows (9 and 10 px text) are stretched more than about 2.4 times; they
// are resized by the cubic kernel with parameter kStretchSharpness, taller ones by the runtime.
inline constexpr int kStretchBelow = 20;
inline constexpr double kStretchSharpness = -0.75;

// Resizes w x h packed 4-byte pixels (stride bytes a row) to tw x th into out, each byte of a
// pixel on its own, by cubic convolution with parameter a; taps past an edge take the edge's
// pixel. Made for stretching: a shrinking resize would need the kernel widened.
void ResampleCubic(const uint8_t* pix, int w, int h, int stride, int tw, int th, double a,
                   std::vector<uint8_t>* out);

}  // namespace qs::ppocr
