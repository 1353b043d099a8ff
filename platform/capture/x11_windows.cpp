#include "platform/capture/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <mutex>

#include "platform/x11_connection.h"

namespace qs::platform {

namespace {

// The 32-bit items of a property (at most max), empty when the window lacks it.
std::vector<unsigned long> Items(Display* dpy, Window w, const char* name, Atom type, long max) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  Atom prop = XInternAtom(dpy, name, False);
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, prop, 0, max, False, type, &actual, &format, &n, &after, &data) != Success)
    return out;
  if (data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + n);
  }
  if (data) XFree(data);
  return out;
}

// _NET_WM_PID of the window or a descendant (a window manager's frame holds the client).
long ClaimedPid(Display* dpy, Window w, int depth) {
  auto pid = Items(dpy, w, "_NET_WM_PID", XA_CARDINAL, 1);
  if (!pid.empty() && pid[0] != 0) return static_cast<long>(pid[0]);
  if (depth >= 2) return 0;
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  long found = 0;
  if (XQueryTree(dpy, w, &r, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = ClaimedPid(dpy, kids[i], depth + 1);
    if (kids) XFree(kids);
  }
  return found;
}

long ServerPid(Display* dpy, Window w) {
  int ev, err;
  if (!XResQueryExtension(dpy, &ev, &err)) return 0;
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long num = 0;
  XResClientIdValue* ids = nullptr;
  long found = 0;
  if (XResQueryClientIds(dpy, 1, &spec, &num, &ids) == Success) {
    for (long i = 0; i < num && !found; ++i) {
      pid_t p = XResGetClientPid(&ids[i]);
      if (p > 0) found = p;
    }
    XResClientIdsDestroy(num, ids);
  }
  return found;
}

// No window manager's frame is wider than this: a window farther from the point is passed over
// without reading its properties.
constexpr int kMaxFramePx = 64;

// The window as far as needed to tell whether it holds the point.
std::optional<TopWindow> Describe(Display* dpy, Window w, bool managed, PxPoint p) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.c_class != InputOutput) return std::nullopt;
  TopWindow t;
  t.Id = w;
  t.Viewable = a.map_state == IsViewable;
  if (!t.Viewable) return t;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  t.Outer = t.Client = {x, y, x + a.width, y + a.height};
  if (ContainsPx(t.Client, p)) {
    auto shadow = Items(dpy, w, "_GTK_FRAME_EXTENTS", XA_CARDINAL, 4);  // left, right, top, bottom
    if (shadow.size() == 4)
      t.Content = PxRect{x + static_cast<int32_t>(shadow[0]), y + static_cast<int32_t>(shadow[2]),
                         x + a.width - static_cast<int32_t>(shadow[1]),
                         y + a.height - static_cast<int32_t>(shadow[3])};
  }
  if (!managed) return t;
  PxRect reach{t.Outer.Left - kMaxFramePx, t.Outer.Top - kMaxFramePx, t.Outer.Right + kMaxFramePx,
               t.Outer.Bottom + kMaxFramePx};
  if (!ContainsPx(reach, p)) return t;
  auto frame = Items(dpy, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);  // left, right, top, bottom
  if (frame.size() == 4) {
    t.Outer.Left -= static_cast<int32_t>(frame[0]);
    t.Outer.Right += static_cast<int32_t>(frame[1]);
    t.Outer.Top -= static_cast<int32_t>(frame[2]);
    t.Outer.Bottom += static_cast<int32_t>(frame[3]);
  }
  Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
  for (unsigned long s : Items(dpy, w, "_NET_WM_STATE", XA_ATOM, 32))
    if (s == hidden) t.Hidden = true;
  return t;
}

}  // namespace

bool WindowManagerRuns(Display* dpy) {
  bool runs = false;
  TrapXErrors(dpy, [&] {
    auto check = Items(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    if (check.empty() || check[0] == 0) return;
    auto self = Items(dpy, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    runs = !self.empty() && self[0] == check[0];
  });
  return runs;
}

std::vector<long> WindowPids(Display* dpy, unsigned long window) {
  std::vector<long> pids;
  for (long p : {ClaimedPid(dpy, window, 0), ServerPid(dpy, window)})
    if (p > 0 && std::ranges::find(pids, p) == pids.end()) pids.push_back(p);
  return pids;
}

// Under a window manager, an override-redirect window (a menu, a tooltip) above every frame
// that holds the point; none when a frame comes first.
std::optional<TopWindow> OverrideAbove(Display* dpy, PxPoint p) {
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &r, &parent, &kids, &n) || !kids) return std::nullopt;
  std::optional<TopWindow> out;
  for (unsigned int i = n; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, kids[i], &a) || a.c_class != InputOutput || a.map_state != IsViewable)
      continue;
    TopWindow t;
    t.Id = kids[i];
    t.Outer = t.Client = {a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
    t.Viewable = true;
    if (!ContainsPx(t.Outer, p)) continue;
    if (a.override_redirect) out = t;
    break;
  }
  XFree(kids);
  return out;
}

namespace {

std::optional<PointedWindow> WindowAtPointOn(Display* dpy, PxPoint p) {
  std::optional<PointedWindow> out;
  bool wm = WindowManagerRuns(dpy);
  TrapXErrors(dpy, [&] {
    Window root = DefaultRootWindow(dpy);
    std::vector<unsigned long> stack;
    if (wm) stack = Items(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
    bool managed = !stack.empty();
    if (managed) {
      if (auto over = OverrideAbove(dpy, p)) {
        out = PointedWindow{*over, WindowPids(dpy, over->Id)};
        return;
      }
    } else {
      Window r, parent, *kids = nullptr;
      unsigned int n = 0;
      if (XQueryTree(dpy, root, &r, &parent, &kids, &n) && kids) stack.assign(kids, kids + n);
      if (kids) XFree(kids);
    }
    // Top down, one window at a time, up to the first that holds the point.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      auto t = Describe(dpy, static_cast<Window>(*it), managed, p);
      if (!t || TopWindowAt({*t}, p) < 0) continue;
      out = PointedWindow{*t, WindowPids(dpy, t->Id)};
      break;
    }
  });
  return out;
}

}  // namespace

std::optional<PointedWindow> WindowAtPoint(PxPoint p) {
  Display* dpy = OpenOwnDisplay();
  if (!dpy) return std::nullopt;
  auto out = WindowAtPointOn(dpy, p);
  CloseOwnDisplay(dpy);
  return out;
}

namespace {

Window ActiveWindow(Display* dpy) {
  // A manager that died leaves its last active window on the root: trust it only while one runs.
  if (WindowManagerRuns(dpy)) {
    auto active = Items(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    if (!active.empty() && active[0] != 0) return static_cast<Window>(active[0]);
  }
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

// One connection, opened where the owners are made (at start): see OpenOwnDisplay.
class X11WindowOwners : public WindowOwners {
 public:
  X11WindowOwners() : dpy_(OpenOwnDisplay()) {}
  ~X11WindowOwners() override { CloseOwnDisplay(dpy_); }

  std::vector<long> Foreground() override {
    std::lock_guard lock(mu_);
    if (!dpy_) return {};
    std::vector<long> pids;
    TrapXErrors(dpy_, [&] {
      if (Window w = ActiveWindow(dpy_)) pids = WindowPids(dpy_, w);
    });
    return pids;
  }

  std::vector<long> Under(PxPoint p) override {
    std::lock_guard lock(mu_);
    if (!dpy_) return {};
    auto win = WindowAtPointOn(dpy_, p);
    return win ? win->Pids : std::vector<long>{};
  }

 private:
  std::mutex mu_;
  Display* dpy_;
};

}  // namespace

std::unique_ptr<WindowOwners> NewX11WindowOwners() {
  return std::make_unique<X11WindowOwners>();
}

}  // namespace qs::platform
