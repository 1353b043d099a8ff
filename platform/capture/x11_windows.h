// Top-level windows on the X display: the one under a point, as the window manager stacks them,
// the foreground one, and the processes that own a window. WindowAtPoint opens its own
// connection per call (for a process without a toolkit: the accessibility reader); the owners
// keep one, opened where they are made; any thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/capture/frontmost_app.h"
#include "platform/capture/window_at.h"

using Display = struct _XDisplay;

namespace qs::platform {

struct PointedWindow {
  TopWindow W;
  std::vector<long> Pids;  // the window's own claim first, then the X server's view; may be empty
};

// The top-level window under a point in root pixels: from _NET_CLIENT_LIST_STACKING when a
// window manager keeps it (unless an override-redirect window such as a menu lies above), else
// the root's children in stacking order.
std::optional<PointedWindow> WindowAtPoint(PxPoint p);

// True when a window manager runs: its check window names itself. A stacking list left behind
// by one that has gone is not trusted.
bool WindowManagerRuns(Display* dpy);

// The processes behind a top-level window (or a window manager's frame holding it).
std::vector<long> WindowPids(Display* dpy, unsigned long window);

// The owners of this display's windows: the foreground window is _NET_ACTIVE_WINDOW while a
// window manager runs, else the top-level window holding the input focus.
std::unique_ptr<WindowOwners> NewX11WindowOwners();

}  // namespace qs::platform
