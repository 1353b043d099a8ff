// The program that owns the foreground window, which need not be the window under the pointer.
#pragma once

#include "platform/capture/app_names.h"

namespace qs::platform {

// Both names empty when any step fails.
AppNames FrontmostApp();

}  // namespace qs::platform
