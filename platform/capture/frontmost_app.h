// The program that owns the foreground window, which need not be the window under the pointer,
// and the program that owns the window under a point.
#pragma once

#include "platform/capture/app_names.h"
#include "platform/screen/dpi.h"

namespace qs::platform {

// Both names empty when any step fails.
AppNames FrontmostApp();
// The program of the top-level window under a point in root pixels.
AppNames AppUnder(PxPoint p);

}  // namespace qs::platform
