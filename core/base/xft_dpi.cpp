/*
 * Scans the text of an X resource database line by line for an Xft.dpi entry and keeps the last
 * value that is in range, rounded.
 */
#include "core/base/xft_dpi.h"

#include <charconv>
#include <cmath>

namespace qs::core {

std::optional<int> ParseXftDPI(std::string_view db) {
  // Resource lines are "name:\tvalue"; the last definition wins, as in Xrm.
  std::optional<int> dpi;
  size_t at = 0;
  while (at < db.size()) {
    size_t end = db.find('\n', at);
    if (end == std::string_view::npos) end = db.size();
    std::string_view line = db.substr(at, end - at);
    // After the last line, at becomes size + 1, which ends the loop.
    at = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    // Only these three spellings of the name match; a wider pattern such as "*dpi" is ignored.
    if (name != "Xft.dpi" && name != "*Xft.dpi" && name != "Xft*dpi") continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    double d = 0;
    // from_chars stops at the first byte it cannot read, so a trailing "\r" or text after the
    // number is ignored.
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // The range is checked before rounding: 960.4 gives 960 but 23.6 is rejected; an unreadable or
    // out-of-range later line leaves an earlier value in place.
    if (ec == std::errc() && d >= 24 && d <= 960) dpi = static_cast<int>(std::lround(d));
  }
  return dpi;
}

}  // namespace qs::core
