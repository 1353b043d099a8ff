// Launch at login the way the desktop does it: an entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that runs this program. Whether it
// is on is whether the file is there, so a failed change leaves the truth readable.
#pragma once

#include <string>

#include "core/base/error.h"

namespace qs::platform {

class LoginItem {
 public:
  // The entry for the running program in the user's autostart folder.
  LoginItem();
  LoginItem(std::string entryPath, std::string program)
      : path_(std::move(entryPath)), program_(std::move(program)) {}

  bool enabled() const;
  // On writes the entry atomically; off deletes it.
  core::Status set(bool on) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_, program_;
};

// The desktop entry text that runs the program at the absolute path.
std::string AutostartEntry(const std::string& program);

}  // namespace qs::platform
