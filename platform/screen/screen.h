// The screens and the pointer as the rest of the program sees them. The process uses the X11
// binding unless a test installs its own source. Any thread.
#pragma once

#include <memory>

#include "platform/screen/dpi.h"

namespace qs::platform {

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Monitors in enumeration order and the system DPI.
  virtual MonitorLayout Layout() = 0;
  // Pointer position in physical pixels; false when it cannot be read.
  virtual bool Pointer(PxPoint* out) = 0;
};

// Replaces the process's screen source (null restores the X11 one).
void SetScreenSource(std::shared_ptr<ScreenSource> source);
std::shared_ptr<ScreenSource> CurrentScreenSource();

struct MouseLocationResult {
  bool Ok = true;
  double X = 0, Y = 0;
};

// Pointer position in DIP; (0, 0) when it cannot be read, always ok.
MouseLocationResult MouseLocation();
int SystemDPI();
int DpiAtPx(int32_t x, int32_t y);
core::Rect PxRectToDIP(const PxRect& r);
PxPoint DipToPx(double x, double y);

}  // namespace qs::platform
