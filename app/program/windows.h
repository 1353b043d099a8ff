// The composition root: makes the windows and hands them to the shell. Only main and the
// programs built like it (the quit probe) include this; nothing in the shell or the windows does.
#pragma once

#include "app/shell/event_loop.h"
#include "app/shell/quillsnap.h"

namespace qs::app {

// Fills every hook of the shell with the program's windows.
void InstallHooks(Hooks& hooks);

// Start-up's two steps of the popup's road (popup_road.cpp): the popup window (hidden), then
// the requests and the event loop over the application's event queue, with the popup's
// callbacks. welcome: the welcome window the loop tells each word it found, or none.
void makePopupWindow(Quillsnap& app);
void startPopupLoop(Quillsnap& app, WelcomeWindow* welcome);

}  // namespace qs::app
