// The program that owns the foreground window, which need not be the window under the pointer.
#pragma once

#include <string>
#include <string_view>

#include "platform/capture/capture_decision.h"

namespace qs::platform {

// Both names empty when any step fails.
AppNames FrontmostApp();

// The base name of an executable path without its extension, and lower-cased.
AppNames appNamesFromPath(std::string_view path);

}  // namespace qs::platform
