// Keeps the program's popup and overlays from taking the keyboard focus, and lends a panel the
// focus while the user types into it. Native X window ids; 0 does nothing. Any thread: each call
// uses a connection of its own.
#pragma once

#include <cstdint>

namespace qs::platform {

using NativeWindow = unsigned long;  // an X window id

// Sets or clears "takes no input" in the window's WM_HINTS.
void setNoActivate(NativeWindow w, bool on);
// A non-activating popup (rounded corners are the compositor's business on X11).
void PreparePopup(NativeWindow w);
// A non-activating overlay with square corners.
void PrepareOverlay(NativeWindow w);
// Accepts input again and takes the keyboard focus.
void FocusPanel(NativeWindow w);
// Gives the input flag back to "takes no input".
void ReleasePanel(NativeWindow w);

}  // namespace qs::platform
