// Our own X connections. The X error handler is process-wide: ours records errors of the
// displays opened here and hands every other display's errors to the handler it replaced
// (the toolkit's), so a failed grab or a BadMatch never ends the process.
#pragma once

#include <functional>

using Display = struct _XDisplay;

namespace qs::platform {

// A new connection to $DISPLAY, or null. Open connections at start, on the thread that runs the
// toolkit, never later on another thread: Xlib holds a process-wide lock while it waits for the
// server's greeting, and while GTK holds a server grab (it does while finding the window under
// the pointer) it takes that lock too, so a connection opened meanwhile hangs both for good.
// Once the program has said its start is over (EndOpeningDisplays), it refuses: null, and one
// warning in the log.
Display* OpenOwnDisplay();
void CloseOwnDisplay(Display* dpy);

// The program's start is over: every later OpenOwnDisplay of this process refuses. Any thread.
void EndOpeningDisplays();

// Runs f, waits for the server to handle it, and returns the first X error code it caused
// (0 for none). One thread per display at a time.
int TrapXErrors(Display* dpy, const std::function<void()>& f);

}  // namespace qs::platform
