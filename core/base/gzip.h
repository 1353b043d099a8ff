// Gzip compression of a whole buffer: the published dictionary files and their tests.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace qs::core {

Result<std::string> Gzip(std::string_view data);

}  // namespace qs::core
