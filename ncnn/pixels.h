// Pixel buffers to float matrices, as ncnn's from_pixels functions: type is a source pixel kind
// (RGB 1, BGR 2, GRAY 3, RGBA 4, BGRA 5), optionally with a target kind in bits 16 and up.
#pragma once

#include "ncnn/mat.h"

namespace ncnn {

// Bilinear resize to tw x th and conversion to c planes of 0..255; an empty Mat for bad input.
Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int tw, int th);

// Per channel: x = (x - mean[c]) * norm[c]; either may be null.
void substract_mean_normalize(Mat& m, const float* mean, const float* norm);

}  // namespace ncnn
