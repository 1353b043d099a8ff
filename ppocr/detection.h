// Cutting text boxes out of the detector's probability map.
#pragma once

#include <vector>

#include "ppocr/types.h"

namespace qs::ppocr {

// The detector's input size for an image: each side rounded up to a multiple of 32, at least 32.
int DetInputSide(int side);

// Boxes in image pixels from an outW x outH map (row order), sorted by vertical centre.
// sx, sy scale map cells to image pixels; width, height clamp the boxes. The map is used up: the
// cells above the threshold come back negated.
std::vector<Box> CutBoxes(float* map, int outW, int outH, double sx, double sy, int width, int height);

}  // namespace qs::ppocr
