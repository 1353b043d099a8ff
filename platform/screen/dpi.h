// Conversions between physical pixels and device-independent pixels (96 per inch) over a list
// of monitors. Pure: the monitor list and the system DPI are passed in, so multi-monitor
// layouts are tested without a display. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/rect.h"

namespace qs::platform {

struct PxPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const PxPoint&) const = default;
};

// Left, Top inclusive; Right, Bottom exclusive, in physical pixels.
struct PxRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const PxRect&) const = default;
};

struct Monitor {
  PxRect Bounds;
  PxRect Work;  // work area; equals Bounds when unknown
  int DPI = 0;  // effective DPI; 0 when the monitor has none of its own (system DPI applies)
};

// What the conversions need to know about the screens, in enumeration order.
struct MonitorLayout {
  std::vector<Monitor> Monitors;
  int SystemDPI = 96;  // 0 means unknown and falls back to 96
};

// The system DPI, never 0.
int SystemDPI(const MonitorLayout& layout);
// A monitor's DPI, falling back to the system DPI.
int MonitorDPI(const MonitorLayout& layout, const Monitor* monitor);
// The monitor that holds the point, else the nearest one; null when there is none.
const Monitor* MonitorNearest(const MonitorLayout& layout, int32_t x, int32_t y);
// DPI of the monitor nearest to a physical point.
int DPIAtPx(const MonitorLayout& layout, int32_t x, int32_t y);

// The rectangle moved onto the screens (the box around every monitor) along each axis where it
// reaches past a side, its size kept: a shot near the screen's edge shows as much of the screen
// as it can instead of the dark beyond. One larger than the screens is centred on them; without
// monitors it stays where it is.
PxRect OntoScreens(const MonitorLayout& layout, const PxRect& r);

// A physical rectangle to DIP, scaled by the DPI at its centre.
core::Rect PxRectToDIP(const MonitorLayout& layout, const PxRect& r);
// A physical point to DIP with the DPI of the monitor nearest to it.
void PxToDIP(const MonitorLayout& layout, int32_t x, int32_t y, double* outX, double* outY);
// A DIP point to physical pixels: the first monitor whose own scale maps the point inside its
// own bounds wins; otherwise the system DPI converts.
PxPoint DIPToPx(const MonitorLayout& layout, double x, double y);

}  // namespace qs::platform
