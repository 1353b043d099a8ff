/*
 * Starts helper programs for display tests with posix_spawnp and stops them. FixtureProgram reads
 * the child's stdout through a pipe until "ready", parsing "window <xid>" into window_ and "word
 * <text> <x> <y> <w> <h>" lines into words. WindowManager starts openbox and polls for up to ten
 * seconds until it manages the screen. Both end their child with SIGCONT, then SIGTERM, then reap
 * it.
 */
#include "platform/testing/fixture_program.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "platform/capture/x11_windows.h"
#include "platform/x11_connection.h"

extern char** environ;

namespace qs::platform::testing {

namespace {

pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int outFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) {
    // The child's stdout goes into the pipe; its stderr stays inherited.
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  } else {
    // With no pipe, both stdout and stderr go to /dev/null.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // GTK 4 reads GTK_A11Y, and the empty value the test display exports keeps its programs off the
  // accessibility bus (GTK 3 ignores it).
  std::vector<char*> env;
  // Skips every "GTK_A11Y=" entry; 9 is that prefix's length. The pointers are shared with
  // environ, not copied.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GTK_A11Y=", 9) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = -1;
  // On a spawn failure pid stays -1, so the callers' pid > 0 checks skip every signal.
  if (posix_spawnp(&pid, path.c_str(), &fa, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  // A child stopped by Freeze would only hold SIGTERM pending, so it is resumed first. waitpid
  // then blocks until it has exited.
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

FixtureProgram::FixtureProgram(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  // If the pipe fails, pid_ stays -1 and ready_ false.
  if (pipe(out) != 0) return;
  pid_ = Spawn(path, args, out[1]);
  // The parent drops its write end so that fgets sees end of file if the child exits without
  // printing "ready".
  close(out[1]);
  f_ = fdopen(out[0], "r");
  char line[512];
  // A line longer than 511 bytes comes back in pieces across several fgets calls.
  while (pid_ > 0 && fgets(line, sizeof line, f_)) {
    std::string l(line);
    if (l == "ready\n") {
      ready_ = true;
      break;
    }
    std::istringstream in(l);
    std::string tag;
    in >> tag;
    if (tag == "window") {
      in >> window_;
      continue;
    }
    std::string word;
    PxRect r;
    int w, h;
    in >> word >> r.Left >> r.Top >> w >> h;
    r.Right = r.Left + w, r.Bottom = r.Top + h;
    words[word] = r;
  }
}

FixtureProgram::~FixtureProgram() {
  End(pid_);
  if (f_) fclose(f_);
}

void FixtureProgram::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void FixtureProgram::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

WindowManager::WindowManager() {
  pid_ = Spawn("openbox", {"--sm-disable"}, -1);
  if (pid_ <= 0) return;
  Display* dpy = OpenOwnDisplay();
  if (!dpy) return;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms; ok_ keeps the result of the last check.
  while (!(ok_ = WindowManagerRuns(dpy)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseOwnDisplay(dpy);
}

WindowManager::~WindowManager() {
  End(pid_);
}

void WindowManager::Activate(unsigned long window) {
  Display* dpy = OpenOwnDisplay();
  if (!dpy) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: always honoured
  e.xclient.data.l[1] = CurrentTime;
  // Sent to the root window with substructure masks, where the window manager receives client
  // requests.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(dpy, False);
  CloseOwnDisplay(dpy);
}

}  // namespace qs::platform::testing
