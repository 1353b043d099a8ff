// Test programs for the display tests and benchmarks: a GTK fixture started with its options,
// its target words' rectangles as it printed them, and stopping or resuming it; a window manager
// (openbox) for the duration of a test. One thread each.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/screen/dpi.h"

namespace qs::platform::testing {

class FixtureProgram {
 public:
  FixtureProgram(const std::string& path, const std::vector<std::string>& args = {});
  ~FixtureProgram();
  FixtureProgram(const FixtureProgram&) = delete;
  FixtureProgram& operator=(const FixtureProgram&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  unsigned long Window() const { return window_; }
  // SIGSTOP and SIGCONT.
  void Freeze();
  void Thaw();
  std::map<std::string, PxRect> words;

 private:
  pid_t pid_ = -1;
  FILE* f_ = nullptr;
  unsigned long window_ = 0;
  bool ready_ = false;
};

// openbox on the test display until destroyed; Ok once it manages the screen.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool Ok() const { return ok_; }
  // Raises and activates a client window as a pager would.
  void Activate(unsigned long window);

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace qs::platform::testing
