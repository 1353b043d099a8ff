/*
 * Tracks the X connections this code opens in one shared state behind a mutex. The first
 * successful OpenOwnDisplay installs OnXError as the process-wide handler. That handler keeps the
 * first error code for a tracked display and passes any other display's errors to the handler it
 * replaced. TrapXErrors clears a display's slot, runs the work, syncs, then reads the slot and
 * clears it again. After EndOpeningDisplays, every open is refused.
 */
#include "platform/x11_connection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>

#include "core/base/log.h"

namespace qs::platform {

namespace {

// Never destroyed: displays held by other static objects close during exit, after this
// file's statics would be gone.
struct State {
  std::mutex mu;
  std::map<Display*, int> errors;  // our displays -> first error code since the last trap
  XErrorHandler previous = nullptr;
  bool installed = false;
  std::atomic<bool> startOver{false};
  std::once_flag refusedOnce;
};
State& S() {
  static State* s = new State;
  return *s;
}

int OnXError(Display* dpy, XErrorEvent* ev) {
  XErrorHandler prev = nullptr;
  {
    std::lock_guard lock(S().mu);
    auto it = S().errors.find(dpy);
    if (it != S().errors.end()) {
      // Only the first error since the slot was last cleared is kept; later ones are dropped, and
      // returning 0 lets Xlib go on.
      if (it->second == 0) it->second = ev->error_code;
      return 0;
    }
    prev = S().previous;
  }
  // The replaced handler is called after the lock is released, so it never runs while mu is held.
  return prev ? prev(dpy, ev) : 0;
}

}  // namespace

void EndOpeningDisplays() {
  S().startOver = true;
}

Display* OpenOwnDisplay() {
  if (S().startOver) {
    std::call_once(S().refusedOnce, [] { core::Warn("启动之后不再打开 X 连接：这一项不可用"); });
    return nullptr;
  }
  // XInitThreads comes before XOpenDisplay so Xlib sets up its locking before this connection
  // exists.
  XInitThreads();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  std::lock_guard lock(S().mu);
  if (!S().installed) {
    S().previous = XSetErrorHandler(OnXError);
    S().installed = true;
  }
  S().errors[dpy] = 0;
  return dpy;
}

void CloseOwnDisplay(Display* dpy) {
  if (!dpy) return;
  // The display is closed before it is erased, so errors raised while closing are still recorded
  // here rather than forwarded.
  XCloseDisplay(dpy);
  std::lock_guard lock(S().mu);
  S().errors.erase(dpy);
}

int TrapXErrors(Display* dpy, const std::function<void()>& f) {
  {
    std::lock_guard lock(S().mu);
    S().errors[dpy] = 0;
  }
  f();
  // XSync waits until the server has handled f's requests, so their errors reach OnXError before
  // the slot is read.
  XSync(dpy, False);
  std::lock_guard lock(S().mu);
  int code = S().errors[dpy];
  S().errors[dpy] = 0;
  return code;
}

}  // namespace qs::platform
