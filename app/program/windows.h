// The composition root: makes the windows and hands them to the shell. Only main and the
// programs built like it (the quit probe) include this; nothing in the shell or the windows does.
#pragma once

#include "app/shell/quillsnap.h"

namespace qs::app {

// Each window that plugs into the shell sets its hook here.
void InstallHooks(Hooks& hooks);

// Start-up's two steps of the lookup road: the popup window (hidden), then the requests and
// the event loop over the application's event queue, with the popup's callbacks.
void makePopupWindow(Quillsnap& app);
void startPopupLoop(Quillsnap& app);

}  // namespace qs::app
