/*
 * Converts between physical pixels and DIP over a layout passed in. Point lookups pick the monitor
 * at the smallest squared distance, take its DPI or else the system DPI or else 96, and divide by
 * it. DIPToPx instead tries each monitor's own scale in order until the result lands inside that
 * monitor. OntoScreens slides a rectangle into the box around all monitors without resizing it.
 */
#include "platform/screen/dpi.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qs::platform {

namespace {

constexpr int kBaseDPI = 96;

// Rounds half up by adding 0.5, then truncates toward zero, so negatives round toward zero: -50
// DIP at 96 gives trunc(-49.5) = -49.
int32_t RoundPx(double dpi, double v) {
  return static_cast<int32_t>(std::trunc(dpi * v / kBaseDPI + 0.5));
}

// Squared distance from a point to a rectangle (0 inside).
int64_t Distance2(const PxRect& r, int32_t x, int32_t y) {
  // Right and Bottom are exclusive, so the nearest pixel inside is Right - 1; 64-bit differences
  // hold any gap between two int32 values.
  int64_t dx = 0, dy = 0;
  if (x < r.Left)
    dx = int64_t(r.Left) - x;
  else if (x >= r.Right)
    dx = int64_t(x) - (int64_t(r.Right) - 1);
  if (y < r.Top)
    dy = int64_t(r.Top) - y;
  else if (y >= r.Bottom)
    dy = int64_t(y) - (int64_t(r.Bottom) - 1);
  return dx * dx + dy * dy;
}

}  // namespace

int SystemDPI(const MonitorLayout& layout) {
  return layout.SystemDPI > 0 ? layout.SystemDPI : kBaseDPI;
}

int MonitorDPI(const MonitorLayout& layout, const Monitor* monitor) {
  if (monitor && monitor->DPI > 0) return monitor->DPI;
  return SystemDPI(layout);
}

const Monitor* MonitorNearest(const MonitorLayout& layout, int32_t x, int32_t y) {
  const Monitor* best = nullptr;
  int64_t bestD = std::numeric_limits<int64_t>::max();
  for (const Monitor& m : layout.Monitors) {
    int64_t d = Distance2(m.Bounds, x, y);
    // Strict < keeps the first of equally near monitors, so overlapping monitors go to the earlier
    // one; an empty list leaves null.
    if (d < bestD) {
      bestD = d;
      best = &m;
    }
  }
  return best;
}

int DPIAtPx(const MonitorLayout& layout, int32_t x, int32_t y) {
  return MonitorDPI(layout, MonitorNearest(layout, x, y));
}

PxRect OntoScreens(const MonitorLayout& layout, const PxRect& r) {
  if (layout.Monitors.empty()) return r;
  // Seeding from the first monitor rather than zero keeps the box off the origin when no monitor
  // touches it.
  PxRect screens = layout.Monitors.front().Bounds;
  for (const Monitor& m : layout.Monitors) {
    screens.Left = std::min(screens.Left, m.Bounds.Left), screens.Top = std::min(screens.Top, m.Bounds.Top);
    screens.Right = std::max(screens.Right, m.Bounds.Right);
    screens.Bottom = std::max(screens.Bottom, m.Bounds.Bottom);
  }
  // How far [a, b) moves to lie within [lo, hi).
  auto shift = [](int64_t a, int64_t b, int64_t lo, int64_t hi) -> int64_t {
    // A span at least as wide as the screens is centred: [-300, 2700) on [0, 1920) moves by (1920
    // + 300 - 2700) / 2 = -240.
    if (b - a >= hi - lo) return (lo + hi - a - b) / 2;
    if (a < lo) return lo - a;
    if (b > hi) return hi - b;
    return 0;
  };
  const int64_t dx = shift(r.Left, r.Right, screens.Left, screens.Right);
  const int64_t dy = shift(r.Top, r.Bottom, screens.Top, screens.Bottom);
  return {static_cast<int32_t>(r.Left + dx), static_cast<int32_t>(r.Top + dy),
          static_cast<int32_t>(r.Right + dx), static_cast<int32_t>(r.Bottom + dy)};
}

core::Rect PxRectToDIP(const MonitorLayout& layout, const PxRect& r) {
  // Integer centre, truncated toward zero, as the DPI lookup has always used it.
  int32_t cx = static_cast<int32_t>((int64_t(r.Left) + r.Right) / 2);
  int32_t cy = static_cast<int32_t>((int64_t(r.Top) + r.Bottom) / 2);
  // One DPI, the one at the centre, scales the whole rectangle even when it spans two monitors.
  double dpi = DPIAtPx(layout, cx, cy);
  return core::Rect{double(r.Left) * kBaseDPI / dpi, double(r.Top) * kBaseDPI / dpi,
                    double(int64_t(r.Right) - r.Left) * kBaseDPI / dpi,
                    double(int64_t(r.Bottom) - r.Top) * kBaseDPI / dpi};
}

void PxToDIP(const MonitorLayout& layout, int32_t x, int32_t y, double* outX, double* outY) {
  double dpi = DPIAtPx(layout, x, y);
  *outX = double(x) * kBaseDPI / dpi;
  *outY = double(y) * kBaseDPI / dpi;
}

PxPoint DIPToPx(const MonitorLayout& layout, double x, double y) {
  // The first monitor in layout order that holds the scaled point wins: 1919.6 rounds to 1920 at
  // 96, off the left monitor, but to 2879 at 144, inside the right one.
  for (const Monitor& m : layout.Monitors) {
    double dpi = MonitorDPI(layout, &m);
    int32_t px = RoundPx(dpi, x);
    if (px < m.Bounds.Left || px >= m.Bounds.Right) continue;
    int32_t py = RoundPx(dpi, y);
    if (py >= m.Bounds.Top && py < m.Bounds.Bottom) return {px, py};
  }
  // -100 at 120 DPI gives trunc(-125 + 0.5) = -124.
  double dpi = SystemDPI(layout);
  return {RoundPx(dpi, x), RoundPx(dpi, y)};
}

}  // namespace qs::platform
