// Our own X connections. The X error handler is process-wide: ours records errors of the
// displays opened here and hands every other display's errors to the handler it replaced
// (the toolkit's), so a failed grab or a BadMatch never ends the process.
#pragma once

#include <functional>

using Display = struct _XDisplay;

namespace qs::platform {

// A new connection to $DISPLAY, or null.
Display* OpenOwnDisplay();
void CloseOwnDisplay(Display* dpy);

// Runs f, waits for the server to handle it, and returns the first X error code it caused
// (0 for none). One thread per display at a time.
int TrapXErrors(Display* dpy, const std::function<void()>& f);

}  // namespace qs::platform
