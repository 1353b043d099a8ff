#include "platform/capture/frontmost_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/capture/x11_windows.h"
#include "platform/x11_connection.h"

namespace qs::platform {

namespace {

// The first 32-bit item of a property, if the window has it.
bool CardinalProp(Display* dpy, Window w, const char* name, Atom type, unsigned long* out) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  Atom prop = XInternAtom(dpy, name, False);
  if (XGetWindowProperty(dpy, w, prop, 0, 1, False, type, &actual, &format, &n, &after, &data) != Success)
    return false;
  bool ok = data && n == 1 && format == 32;
  if (ok) *out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return ok;
}

Window ActiveWindow(Display* dpy) {
  // A manager that died leaves its last active window on the root: trust it only while one runs.
  unsigned long w = 0;
  if (WindowManagerRuns(dpy) &&
      CardinalProp(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, &w) && w != 0)
    return static_cast<Window>(w);
  Window focus = 0;
  int revert;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  // Walk up to the child of the root: the top-level window.
  Window root = DefaultRootWindow(dpy);
  for (Window cur = focus;;) {
    Window r, parent, *kids = nullptr;
    unsigned int n;
    if (!XQueryTree(dpy, cur, &r, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return cur;
    cur = parent;
  }
}

// The names of a process's executable.
AppNames NamesOf(long pid) {
  if (pid <= 0) return {};
  char buf[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return appNamesFromPath(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

AppNames FrontmostApp() {
  Display* dpy = OpenOwnDisplay();
  if (!dpy) return {};
  long pid = 0;
  TrapXErrors(dpy, [&] {
    Window w = ActiveWindow(dpy);
    if (!w) return;
    auto pids = WindowPids(dpy, w);
    if (!pids.empty()) pid = pids.front();
  });
  CloseOwnDisplay(dpy);
  return NamesOf(pid);
}

AppNames AppUnder(PxPoint p) {
  auto win = WindowAtPoint(p);
  if (!win) return {};
  for (long pid : win->Pids)
    if (AppNames n = NamesOf(pid); !n.Name.empty()) return n;
  return {};
}

}  // namespace qs::platform
