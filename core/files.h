// Writing files so that a crash never leaves a torn one, and making folders. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace qs::core {

// Writes data to path + ".tmp" (flushed to disk) and renames it over path.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& dir);

}  // namespace qs::core
