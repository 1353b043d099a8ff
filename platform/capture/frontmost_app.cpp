/*
 * Turns the process ids from WindowOwners into program names read from each process's /proc
 * executable link. AppAt takes the first owner under the point that yields a name, else the first
 * foreground owner.
 */
#include "platform/capture/frontmost_app.h"

#include <unistd.h>

#include <string>

namespace qs::platform {

namespace {

// The names of a process's executable.
AppNames NamesOf(long pid) {
  if (pid <= 0) return {};
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // One byte is left spare, and the link is used by its length n, never as a terminated string.
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  AppNames names = AppNamesFromPath(std::string_view(buf, static_cast<size_t>(n)));
  names.Pid = pid;
  return names;
}

}  // namespace

AppNames FrontmostApp(WindowOwners& owners) {
  auto pids = owners.Foreground();
  return pids.empty() ? AppNames{} : NamesOf(pids.front());
}

AppNames AppUnder(WindowOwners& owners, PxPoint p) {
  for (long pid : owners.Under(p))
    if (AppNames n = NamesOf(pid); !n.Name.empty()) return n;
  return {};
}

AppNames AppAt(WindowOwners& owners, PxPoint p) {
  AppNames under = AppUnder(owners, p);
  return under.Name.empty() ? FrontmostApp(owners) : under;
}

}  // namespace qs::platform
