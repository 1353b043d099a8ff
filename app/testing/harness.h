// Runs the real program for display tests: build/app/quillsnap under the test's X display and
// session bus, with a temporary home and XDG folders, its log read as it comes; finds its
// windows by title, reads their geometry and takes screenshots. Fake servers come from
// core/testing/test_http_server.h, taps and drags from platform/testing/xtest_driver.h.
// One test thread uses a harness object.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ppocr/engine.h"

struct _XDisplay;

namespace qs::app::testing {

using namespace std::chrono_literals;

// A fresh home with its XDG folders; removed with everything in it at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  std::string dataHome() const { return root_ + "/data"; }
  // The program's own data folder inside it.
  std::string dataDir() const { return dataHome() + "/quillsnap"; }
  // HOME and the XDG variables pointing into it.
  std::map<std::string, std::string> env() const;

 private:
  std::string root_;
};

// Copies the dictionary that tools/prepare_data.sh built ($QS_BUILD_DIR/dicts/<id>.qsd) into the
// home's data folder; false when it was not prepared.
bool InstallBuiltDict(const TempHome& home, std::string_view id);

// The built program: $QS_BUILD_DIR/app/quillsnap (or another program of that folder).
std::string ProgramPath(std::string_view name = "quillsnap");

// One run of the program. The environment is the test's (DISPLAY, the session bus) with
// `env` laid over it; a value of "" removes a variable. With `cpus` above 0 it runs on only
// that many of the processors this process may use (recognition then takes half of them).
class Program {
 public:
  Program(const TempHome& home, std::map<std::string, std::string> env = {}, std::string exe = ProgramPath(),
          int cpus = 0);
  ~Program();  // kills the process when it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until a line holding the text was logged; false after the limit or the exit.
  bool waitForLog(std::string_view text, std::chrono::milliseconds limit = 10s);
  std::string log() const;
  void signal(int sig);
  // The exit status (or 128 + signal) once the process ended within the limit.
  std::optional<int> waitExit(std::chrono::milliseconds limit = 10s);

 private:
  void readLoop(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string log_;
  bool eof_ = false;
  std::thread reader_;
};

// The GTK capture fixture (platform/qs_gtk_capture_fixture: known text at the top left of the
// screen) and the root rectangles of its words, "中文" (the third line's first word) included.
// Under another program name (a terminal's, so that the program reads it from the screen) it
// runs as a copy of that name in the home.
class CaptureFixture {
 public:
  struct Word {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
  };
  explicit CaptureFixture(const TempHome& home, std::string_view name = {});
  // Every word was reported.
  bool ok() const { return words.count("中文") > 0; }
  // Gives its window the input focus, as a click would; false when the window is not there.
  bool focus();

  Program program;
  std::map<std::string, Word> words;

 private:
  static std::string exe(const TempHome& home, std::string_view name);
};

// A top-level window of the display.
struct WindowInfo {
  unsigned long id = 0;
  std::string name;  // _NET_WM_NAME, else WM_NAME
  int x = 0, y = 0, w = 0, h = 0;
  bool mapped = false;
};

// The children of the root (and their client windows one level down) with a title.
std::vector<WindowInfo> TopWindows();
// The mapped window with exactly this title, if there is one now.
std::optional<WindowInfo> MappedWindow(std::string_view name);
// Waits for a mapped window with exactly this title.
std::optional<WindowInfo> WaitForWindow(std::string_view name, std::chrono::milliseconds limit = 5s);
// Announces a window manager on the display (the check window and _NET_SUPPORTED with the
// user-time hints) for as long as it lives, so that programs set the hints a manager reads.
class WindowManagerHints {
 public:
  WindowManagerHints();
  ~WindowManagerHints();
  WindowManagerHints(const WindowManagerHints&) = delete;
  WindowManagerHints& operator=(const WindowManagerHints&) = delete;

 private:
  void* dpy_ = nullptr;
  unsigned long check_ = 0;
};

// What a window tells the window manager: the input flag of WM_HINTS (true when unset), and the
// atom names of _NET_WM_STATE and _NET_WM_WINDOW_TYPE.
struct WindowHints {
  bool input = true;
  std::vector<std::string> state, type;
};
WindowHints HintsOf(unsigned long id);

// The window's _NET_WM_USER_TIME (read where _NET_WM_USER_TIME_WINDOW points), 0 when unset:
// the time stamp that focus-stealing prevention compares.
unsigned long UserTime(unsigned long id);
// Writes the window's pixels (the whole screen for id 0) to a PNG file.
bool Screenshot(unsigned long id, const std::string& path);

// A display of its own (Xvfb of that size) that no program has opened: its root window has no
// GDK_VISUALS, as on a desktop where the first GTK 3 program of a login starts. Empty name when
// Xvfb did not start.
class FreshDisplay {
 public:
  explicit FreshDisplay(const std::string& screen = "1280x720");
  ~FreshDisplay();
  FreshDisplay(const FreshDisplay&) = delete;
  FreshDisplay& operator=(const FreshDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// Reads a window's text as a user sees it: its pixels through the program's own recognition
// engine (build/app's library and models), one line of the result per recognised line.
class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;
  bool ok() const { return engine_ != nullptr; }
  // Empty when the window is gone or the engine could not be opened.
  std::string text(unsigned long id);
  // Each recognised line with its box in the window's pixels.
  struct Line {
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
  };
  std::vector<Line> lines(unsigned long id);

 private:
  std::unique_ptr<ppocr::Engine> engine_;
};

// Listens on the root window for startup notification messages ("remove: ID=..." and the
// like), which programs send once the window of a start is shown.
class StartupMessages {
 public:
  StartupMessages();
  ~StartupMessages();
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;
  // Waits for a message holding the text; every message seen so far is kept.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = 5s);

 private:
  void* dpy_ = nullptr;
  std::string partial_;
  std::vector<std::string> seen_;
};

// The limit a wait for a state really uses. A wait only gives up when the state never comes,
// so it is generous: a loaded machine (other builds, a two-core runner) takes seconds over what
// is quick on an idle one, and a sanitised build runs several times slower again. How quick a
// step is belongs to the benchmarks. A zero limit stays a look at the state as it is.
inline std::chrono::milliseconds Slack(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return limit;
  limit = std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(20));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return limit * 4;
#else
  return limit;
#endif
}

// Waits until cond() holds, polling every 10 ms; false after the (stretched) limit.
template <class F>
bool WaitUntil(F cond, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + Slack(limit);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Does act() and again every `every` until done() holds, for a step the program takes only once
// it is ready for it (Escape closes only a popup the program already counts as shown; a key sent
// a moment before goes to the window under it and is lost); false after the (stretched) limit.
template <class Act, class Done>
bool RepeatUntil(Act act, Done done, std::chrono::milliseconds limit = 5s,
                 std::chrono::milliseconds every = std::chrono::milliseconds(500)) {
  auto next = std::chrono::steady_clock::now();
  return WaitUntil(
      [&] {
        if (done()) return true;
        if (auto now = std::chrono::steady_clock::now(); now >= next) {
          act();
          next = now + every;
        }
        return false;
      },
      limit);
}

std::string ReadFile(const std::string& path);

// The centre of the pixels of this colour (0xRRGGBB, each channel within tol) inside the
// window, in root coordinates; nothing when none is there.
std::optional<std::pair<int, int>> FindColor(unsigned long id, unsigned rgb, int tol = 8);

// A window's _NET_WM_NAME, else its WM_NAME; empty when it has neither.
std::string WindowName(_XDisplay* d, unsigned long w);

}  // namespace qs::app::testing
