/*
 * Bounding box of two rectangles; an empty one still stretches the result to take in its corner.
 */
#include "core/base/rect.h"

#include <algorithm>

namespace qs::core {

Rect Rect::Union(const Rect& o) const {
  double x = std::min(X, o.X), y = std::min(Y, o.Y);
  double r = std::max(X + W, o.X + o.W), b = std::max(Y + H, o.Y + o.H);
  return {x, y, r - x, b - y};
}

}  // namespace qs::core
