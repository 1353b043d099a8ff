// The screens and the pointer as the rest of the program sees them. The owner of the process's
// services makes one source (the X11 one, or a fake in tests) and hands it down. Any thread.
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

struct MouseLocationResult {
  bool Ok = true;
  double X = 0, Y = 0;
};

// Pointer position in DIP; (0, 0) when it cannot be read, always ok.
MouseLocationResult MouseLocation(ScreenSource& screen);

}  // namespace qs::platform
