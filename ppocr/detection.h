// Cutting text boxes out of the detector's probability map.
#pragma once

#include <vector>

#include "ppocr/types.h"

namespace qs::ppocr {

// The detector's input size for an image: each side rounded up to a multiple of 32, at least 32.
int DetInputSide(int side);

// An image larger than a full display is read by the detector in overlapping parts, so that its
// blobs stay the size of a part's: a 3840x2160 run held 2 GB at once. Each part of the map is
// taken from the part that sees the most around it (the overlaps are cut halfway through). The
// parts do not see the whole image, whose averages some layers weigh the channels by, and read
// a few lines apart differently (a space, a stop, a box joined to an icon); up to a full
// display's size the image is read whole, as before.
inline constexpr int kDetWholePixels = 1920 * 1088;  // of the detector's input, read in one run
inline constexpr int kDetPartPixels = 3 << 19;       // of the detector's input, at most, per part
inline constexpr int kDetPartOverlap = 128;          // image pixels two neighbouring parts share, at least

// One axis of the parts: the map's cells along it, and per part the image pixels it reads
// [From, From + Length) scaled to Input cells, and the map cells it gives [OwnFrom, OwnTo). An
// axis read in one part is scaled as a whole image is (Input = DetInputSide(side)); parts of
// a cut axis read their pixels unscaled, one cell each.
struct DetSpan {
  int From = 0, Length = 0, Input = 0, OwnFrom = 0, OwnTo = 0;
  bool operator==(const DetSpan&) const = default;
};
struct DetAxis {
  int Cells = 0;
  std::vector<DetSpan> Spans;
};
// The columns and rows of parts of a width x height image (one of each when it fits in one).
DetAxis DetColumns(int width, int height);
DetAxis DetRows(int width, int height);

// Boxes in image pixels from an outW x outH map (row order), sorted by vertical centre.
// sx, sy scale map cells to image pixels; width, height clamp the boxes. The map is used up: the
// cells above the threshold come back negated.
std::vector<Box> CutBoxes(float* map, int outW, int outH, double sx, double sy, int width, int height);

}  // namespace qs::ppocr
