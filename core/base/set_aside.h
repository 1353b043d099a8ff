// Moving a file that cannot be read out of the way of the next save, so that a write of
// defaults never destroys what the user had.
#pragma once

#include <chrono>
#include <string>

#include "core/base/error.h"

namespace qs::core {

// Renames path to "<path>.broken-<date>-<time>" (local time of `now`, "-2", "-3" ... when that
// name is taken); the new name.
Result<std::string> SetAside(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace qs::core
