// The foreground program's executable name, as the capture decision compares it. Pure.
#pragma once

#include <string>
#include <string_view>

namespace qs::platform {

struct AppNames {
  std::string Name;  // as spelled
  std::string Lower;
  long Pid = 0;  // the process these name; 0 when not known
};

// The base name of an executable path without its extension, and lower-cased.
AppNames AppNamesFromPath(std::string_view path);

}  // namespace qs::platform
