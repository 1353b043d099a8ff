// The Xft.dpi resource, which GTK scales by and the screen layer converts pixels by: both read
// it through this one parser so they agree on what a DIP is. Pure.
#pragma once

#include <optional>
#include <string_view>

namespace qs::core {

// Xft.dpi from the text of a resource database ("Xft.dpi:\t144\n..."), rounded to a whole DPI;
// none when absent or outside 24-960. The last definition wins.
std::optional<int> ParseXftDPI(std::string_view resources);

}  // namespace qs::core
