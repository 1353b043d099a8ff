// Resizing a cut up to the recogniser's input height. A small line is stretched two to four times
// over, and the runtime's bilinear resize blurs its thin strokes and narrow word gaps together;
// the cubic convolution kernel keeps them apart. A cut stretched about 1.7 to 2.4 times (11-14 px
// text) gets a milder kernel: the sharpest one cost small grey text there its hyphens, while
// bilinear blur closes the word gaps of bold and slanted faces. Faint text there (grey on a light
// bar) keeps the runtime's resize, as do cuts stretched less: the kernel's overshoot beside its
// letters drowns a faint hyphen.
#pragma once

#include <cstdint>
#include <vector>

namespace qs::ppocr {

// Cuts under kStretchBelow rows (9 and 10 px text) are stretched more than about 2.4 times; they
// are resized by the cubic kernel with parameter kStretchSharpness. Cuts from there to under
// kMildStretchBelow rows, stretched at least about 1.7 times, with kMildStretchSharpness unless
// their ink is faint; the rest by the runtime.
inline constexpr int kStretchBelow = 20;
inline constexpr double kStretchSharpness = -0.75;
inline constexpr int kMildStretchBelow = 28;
inline constexpr double kMildStretchSharpness = -0.5;

// The kernel's parameter for a cut of h rows; 0 when the runtime resizes it. faint: the line's
// ink stands too close to its background to be measured.
double StretchSharpness(int h, bool faint);

// Resizes w x h packed 4-byte pixels (stride bytes a row) to tw x th into out, each byte of a
// pixel on its own, by cubic convolution with parameter a; taps past an edge take the edge's
// pixel. Made for stretching: a shrinking resize would need the kernel widened.
void ResampleCubic(const uint8_t* pix, int w, int h, int stride, int tw, int th, double a,
                   std::vector<uint8_t>* out);

}  // namespace qs::ppocr
