/*
 * Strips the directory and the last extension from an executable path and returns that base both
 * as spelled and lower-cased, with Pid left at 0.
 */
#include "platform/capture/app_names.h"

#include <algorithm>
#include <cctype>

namespace qs::platform {

AppNames AppNamesFromPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  // Only the last dot is cut: "a.tar.gz" gives "a.tar", and ".x" gives an empty name.
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  AppNames n{std::string(base), std::string(base)};
  std::ranges::transform(n.Lower, n.Lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return n;
}

}  // namespace qs::platform
