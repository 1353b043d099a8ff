// Runs a call while another connection of the process holds a server grab, as GTK does while it
// finds the window under the pointer: a call that opens an X connection then hangs for good
// (see OpenOwnDisplay). For display tests of whatever reaches the X server off the toolkit's
// thread.
#pragma once

#include <functional>

namespace qs::platform::testing {

// makeCall runs first, before the grab (as the program makes its parts at start), and returns
// the call to try; the call then runs on a thread while this process grabs the server and asks
// it something through an extension, which takes Xlib's process-wide lock. All of it runs in a
// child process so that a hang can be ended: true when the child finished.
bool FinishesUnderAGrab(const std::function<std::function<void()>()>& makeCall);

}  // namespace qs::platform::testing
