// Trimming of white space as the texts of this system need it: ASCII blanks and line ends plus
// the Unicode spaces (no-break, ideographic, line and paragraph separators).
#pragma once

#include <string_view>

namespace qs::core {

// The text without white space at either end; a view into the same bytes.
std::string_view TrimSpace(std::string_view s);

}  // namespace qs::core
