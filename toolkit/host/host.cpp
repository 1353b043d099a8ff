/*
 * Picks the display whose bounds contain a point, else the one at the least distance from the
 * point to its bounds; with no displays, a default Display.
 */
#include "toolkit/host/host.h"

#include <cmath>
#include <limits>

namespace qs::ui {

Display Host::displayNear(Point p) const {
  auto all = displays();
  if (all.empty()) return {};
  Display best = all[0];
  float bestD = std::numeric_limits<float>::infinity();
  for (const auto& d : all) {
    const Rect& b = d.bounds;
    if (b.contains(p)) return d;
    // dx is zero when p lies within the horizontal span, else the gap to the nearer edge; x from 0
    // to 100 and p.x 130 give 30.
    float dx = std::max({b.x - p.x, 0.f, p.x - b.right()});
    float dy = std::max({b.y - p.y, 0.f, p.y - b.bottom()});
    float dist = std::hypot(dx, dy);
    if (dist < bestD) {
      bestD = dist;
      best = d;
    }
  }
  return best;
}

}  // namespace qs::ui
