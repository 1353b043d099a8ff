// The screen source over X11: XRandR monitors, the work area from _NET_WORKAREA, the DPI from
// Xft.dpi in RESOURCE_MANAGER (what GTK scales by), the pointer from XQueryPointer. Root
// coordinates are physical pixels. Thread-safe (one connection behind a mutex).
#pragma once

#include <memory>

#include "platform/screen/screen.h"

namespace qs::platform {

std::shared_ptr<ScreenSource> NewX11ScreenSource();

}  // namespace qs::platform
