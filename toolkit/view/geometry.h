// Geometry in device-independent pixels (96 per inch), as 32-bit floats. The capture layer and
// the stored formats keep DIP rectangles as core::Rect (doubles); toUI and toCore convert, so
// window code never converts by hand.
#pragma once

#include <algorithm>

#include "core/base/rect.h"

namespace qs::ui {

struct Point {
  float x = 0, y = 0;
  constexpr bool operator==(const Point&) const = default;
};

struct Size {
  float w = 0, h = 0;
  constexpr bool operator==(const Size&) const = default;
};

// X, Y, W, H. An empty rectangle has no width or no height.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;

  float right() const { return x + w; }
  float bottom() const { return y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
  // Edges included at the top/left, excluded at the bottom/right.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  Point center() const { return {x + w / 2, y + h / 2}; }
  Rect grown(float d) const { return {x - d, y - d, w + 2 * d, h + 2 * d}; }
  Rect intersect(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
  }
  constexpr bool operator==(const Rect&) const = default;
};

inline Rect toUI(const core::Rect& r) {
  return {static_cast<float>(r.X), static_cast<float>(r.Y), static_cast<float>(r.W), static_cast<float>(r.H)};
}
inline core::Rect toCore(const Rect& r) {
  return {r.x, r.y, r.w, r.h};
}

}  // namespace qs::ui
