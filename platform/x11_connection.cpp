#include "platform/x11_connection.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace qs::platform {

namespace {

// Never destroyed: connections held by other statics close during exit.
std::mutex& g_mu = *new std::mutex;
std::map<Display*, int>& g_errors = *new std::map<Display*, int>;  // our displays -> first error code
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int OnXError(Display* dpy, XErrorEvent* ev) {
  XErrorHandler prev = nullptr;
  {
    std::lock_guard lock(g_mu);
    auto it = g_errors.find(dpy);
    if (it != g_errors.end()) {
      if (it->second == 0) it->second = ev->error_code;
      return 0;
    }
    prev = g_previous;
  }
  return prev ? prev(dpy, ev) : 0;
}

}  // namespace

Display* OpenOwnDisplay() {
  XInitThreads();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  std::lock_guard lock(g_mu);
  if (!g_installed) {
    g_previous = XSetErrorHandler(OnXError);
    g_installed = true;
  }
  g_errors[dpy] = 0;
  return dpy;
}

void CloseOwnDisplay(Display* dpy) {
  if (!dpy) return;
  XCloseDisplay(dpy);
  std::lock_guard lock(g_mu);
  g_errors.erase(dpy);
}

int TrapXErrors(Display* dpy, const std::function<void()>& f) {
  {
    std::lock_guard lock(g_mu);
    g_errors[dpy] = 0;
  }
  f();
  XSync(dpy, False);
  std::lock_guard lock(g_mu);
  int code = g_errors[dpy];
  g_errors[dpy] = 0;
  return code;
}

}  // namespace qs::platform
