// A rectangle in device-independent pixels, screen coordinates, as the stored formats and the
// capture layer keep it. Plain value.
#pragma once

namespace qs::core {

struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  bool Empty() const { return W <= 0 || H <= 0; }
  // Inclusive of both edges, widened by pad on every side.
  bool Contains(double x, double y, double pad) const {
    return x >= X - pad && x <= X + W + pad && y >= Y - pad && y <= Y + H + pad;
  }
  Rect Union(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

}  // namespace qs::core
