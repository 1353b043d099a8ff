// The program that owns the foreground window, which need not be the window under the pointer,
// and the program that owns the window under a point. Which processes own a window comes from
// the window system through WindowOwners; their names come from /proc.
#pragma once

#include <memory>
#include <vector>

#include "platform/capture/app_names.h"
#include "platform/screen/dpi.h"

namespace qs::platform {

// The processes behind the windows: the X11 binding (x11_windows.h) in the program, a fake in
// tests. Any thread.
class WindowOwners {
 public:
  virtual ~WindowOwners() = default;
  // The processes behind the foreground window, the window's own claim first; empty for none.
  virtual std::vector<long> Foreground() = 0;
  // The processes behind the top-level window under a point in root pixels; empty for none.
  virtual std::vector<long> Under(PxPoint p) = 0;
};

// Both names empty when any step fails.
AppNames FrontmostApp(WindowOwners& owners);
// The program of the top-level window under a point in root pixels.
AppNames AppUnder(WindowOwners& owners, PxPoint p);
// The program under the point, else the foreground one: the program whose word is read.
AppNames AppAt(WindowOwners& owners, PxPoint p);

}  // namespace qs::platform
