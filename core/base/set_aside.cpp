/*
 * Moves a file aside under a name stamped with the local time of `now`, trying numbered variants
 * while a name is taken, then renames it.
 */
#include "core/base/set_aside.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace qs::core {

Result<std::string> SetAside(const std::string& path, std::chrono::system_clock::time_point now) {
  const std::tm tm = [&] {
    std::tm t{};
    const std::time_t tt = std::chrono::system_clock::to_time_t(now);
    ::localtime_r(&tt, &t);
    return t;
  }();
  const std::string base = fmt::format("{}.broken-{:04}{:02}{:02}-{:02}{:02}{:02}", path, tm.tm_year + 1900,
                                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string target = base;
  std::error_code ec;
  // symlink_status rather than status, so a dangling link also counts as a taken name; the base
  // name is tried first, then base-2, base-3 and so on.
  for (int n = 2; std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found;
       ++n) {
    target = fmt::format("{}-{}", base, n);
  }
  // A failed rename, for example when path does not exist, returns errno's text and leaves nothing
  // moved.
  if (::rename(path.c_str(), target.c_str()) != 0) return Fail(std::strerror(errno));
  return target;
}

}  // namespace qs::core
