/*
 * Plans how the detector reads an image, whole or in overlapping parts along each axis, and turns
 * its probability map into text boxes. DetColumns and DetRows each give one axis's parts, and the
 * rows' part length depends on the columns' part width, so that a part's area stays near
 * kDetPartPixels. CutBoxes flood-fills the cells above the threshold into blobs, drops small or
 * faint ones, grows each one outward, scales it to image pixels, clamps it and sorts the boxes by
 * vertical centre.
 */
#include "ppocr/detection.h"

#include <algorithm>

namespace qs::ppocr {

namespace {
constexpr float kCellThreshold = 0.2f;
constexpr double kMinMeanScore = 0.45;
constexpr double kUnclipRatio = 1.4;
}  // namespace

Box Box::Union(const Box& o) const {
  return {std::min(MinX, o.MinX), std::min(MinY, o.MinY), std::max(MaxX, o.MaxX), std::max(MaxY, o.MaxY)};
}

int DetInputSide(int side) {
  // Rounds up to a multiple of 32, at least 32: 1000 gives 1024, and 5 gives 32.
  return std::max(32, (side + 31) / 32 * 32);
}

namespace {

constexpr int kMaxPartWidth = 2048;

// A side cut into as few parts no longer than maxLength (a multiple of 32) as overlap each
// other by at least kDetPartOverlap, of one length spread evenly; one part scaled as a whole
// image is when the side's input is no longer.
DetAxis CutAxis(int side, int maxLength) {
  DetAxis a{side, {}};
  const int input = DetInputSide(side);
  if (maxLength >= input) {
    a.Cells = input;
    a.Spans.push_back({0, side, input, 0, input});
    return a;
  }
  // This is ceil((side - overlap) / (maxLength - overlap)). For side 5000 and maxLength 2048:
  // (4872 + 1919) / 1920 = 3 parts.
  const int parts =
      (side - kDetPartOverlap + maxLength - kDetPartOverlap - 1) / (maxLength - kDetPartOverlap);
  // Each part's length is rounded up to a multiple of 32. For 3 parts of 5000: (5000 + 256 + 2) /
  // 3 = 1752, which rounds up to 1760.
  const int length = DetInputSide((side + (parts - 1) * kDetPartOverlap + parts - 1) / parts);
  for (int i = 0; i < parts; ++i) {
    // Spreads the starts evenly from 0 to side - length: 0, 1620 and 3240, so each overlap (140)
    // is at least kDetPartOverlap.
    const int from = static_cast<int>(static_cast<long long>(side - length) * i / (parts - 1));
    a.Spans.push_back({from, length, length, 0, side});
  }
  for (int i = 0; i + 1 < parts; ++i) {
    // Each part owns the cells up to the middle of its overlap with the next: (1620 + 0 + 1760) /
    // 2 = 1690.
    const int cut = (a.Spans[i + 1].From + a.Spans[i].From + length) / 2;
    a.Spans[i].OwnTo = cut, a.Spans[i + 1].OwnFrom = cut;
  }
  return a;
}

bool OnePart(int width, int height) {
  return static_cast<long long>(DetInputSide(width)) * DetInputSide(height) <= kDetWholePixels;
}

}  // namespace

DetAxis DetColumns(int width, int height) {
  return CutAxis(width, OnePart(width, height) ? DetInputSide(width) : kMaxPartWidth);
}

DetAxis DetRows(int width, int height) {
  if (OnePart(width, height)) return CutAxis(height, DetInputSide(height));
  const int columns = DetColumns(width, height).Spans.front().Input;
  // The row length shrinks as the column parts widen, and it is never less than 288 (two overlaps
  // plus one cell row).
  return CutAxis(height, std::max(kDetPartPixels / columns / 32 * 32, 2 * kDetPartOverlap + 32));
}

std::vector<Box> CutBoxes(float* map, int outW, int outH, double sx, double sy, int width, int height) {
  std::vector<Box> boxes;
  if (outW <= 0 || outH <= 0) return boxes;
  const size_t cells = static_cast<size_t>(outW) * static_cast<size_t>(outH);
  // A visited cell is marked by negating it: its score stays readable and it no longer passes
  // the threshold, so no second map of the display's size is needed.
  std::vector<size_t> stack;
  stack.reserve(1024);
  for (size_t seed = 0; seed < cells; ++seed) {
    // The negated comparison also skips NaN cells.
    if (!(map[seed] > kCellThreshold)) continue;
    map[seed] = -map[seed];
    stack.clear();
    stack.push_back(seed);
    size_t count = 0;
    double sum = 0;
    int minX = outW, maxX = -1, minY = outH, maxY = -1;
    while (!stack.empty()) {
      size_t i = stack.back();
      stack.pop_back();
      int x = static_cast<int>(i % outW), y = static_cast<int>(i / outW);
      ++count;
      sum -= map[i];
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
      for (int dy = -1; dy <= 1; ++dy) {
        int ny = y + dy;
        if (ny < 0 || ny >= outH) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= outW) continue;
          size_t j = static_cast<size_t>(ny) * outW + nx;
          if (map[j] > kCellThreshold) {
            map[j] = -map[j];
            stack.push_back(j);
          }
        }
      }
    }
    const double w = maxX - minX, h = maxY - minY;
    const double area = w * h;
    // A blob one cell tall or wide has zero area and is dropped.
    if (area < 6 || sum / static_cast<double>(count) < kMinMeanScore) continue;
    // The unclip distance grows with the blob's size. A 20x4 extent gives 80 * 1.4 / 48 ≈ 2.33
    // cells on each side.
    const double d = area * kUnclipRatio / (2 * (w + h));
    int x0 = static_cast<int>((minX - d) * sx);
    int x1 = static_cast<int>((maxX + 1 + d) * sx);
    int y0 = static_cast<int>((minY - d) * sy);
    int y1 = static_cast<int>((maxY + 1 + d) * sy);
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    if (x1 - x0 > 5 && y1 - y0 > 5) boxes.push_back({x0, y0, x1, y1});
  }
  // The stable sort keeps boxes with equal centres in scan order.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const Box& a, const Box& b) { return a.MinY + a.MaxY < b.MinY + b.MaxY; });
  return boxes;
}

}  // namespace qs::ppocr
