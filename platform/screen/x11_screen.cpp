/*
 * Implements ScreenSource on one Xlib connection behind a mutex, opened at construction and
 * reopened on demand when that failed. Layout caches the monitors for one second, then rereads the
 * Xft DPI from the root's resource property, the XRandR monitors, and each monitor's work area
 * clipped to _NET_WORKAREA. Pointer queries the root window each call. Monitors get no DPI of
 * their own, so conversions over these layouts use the system DPI.
 */
#include "platform/screen/x11_screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/base/xft_dpi.h"
#include "platform/x11_connection.h"

// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qs::platform {

namespace {

// Monitors and the DPI change rarely; the hook thread asks on every key.
constexpr auto kLayoutTtl = std::chrono::seconds(1);

class X11ScreenSource : public ScreenSource {
 public:
  // Connected where it is made (at start, on the UI thread): see OpenOwnDisplay.
  X11ScreenSource() { Connect(); }
  ~X11ScreenSource() override { CloseOwnDisplay(dpy_); }

  MonitorLayout Layout() override {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    // Within the TTL the cached copy is returned, so a monitor change shows up up to a second
    // late.
    if (haveLayout_ && now - layoutAt_ < kLayoutTtl) return layout_;
    // A failed connection returns an empty layout, with SystemDPI 96, and caches nothing, so the
    // next call retries.
    if (!Connect()) return MonitorLayout{};
    layout_ = ReadLayout();
    // The time taken before the read is stored, so the TTL counts from its start.
    layoutAt_ = now;
    haveLayout_ = true;
    return layout_;
  }

  bool Pointer(PxPoint* out) override {
    std::lock_guard lock(mu_);
    if (!Connect()) return false;
    Window root = DefaultRootWindow(dpy_), rootRet, child;
    int rx, ry, wx, wy;
    unsigned mask;
    if (!XQueryPointer(dpy_, root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *out = {rx, ry};
    return true;
  }

 private:
  bool Connect() {
    // The pointer stays null after a failure, so each later call tries again.
    if (!dpy_) dpy_ = OpenOwnDisplay();
    return dpy_ != nullptr;
  }

  int ReadXftDPI() {
    Window root = DefaultRootWindow(dpy_);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // Stays 0 when the property is missing, not 8-bit, or holds no parseable value; SystemDPI then
    // falls back to 96.
    int dpi = 0;
    // Read afresh each time: XGetDefault would cache the first answer.
    if (XGetWindowProperty(dpy_, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 8)
      dpi = core::ParseXftDPI(std::string_view(reinterpret_cast<const char*>(data), n)).value_or(0);
    if (data) XFree(data);
    return dpi;
  }

  bool ReadWorkArea(PxRect* out) {
    Window root = DefaultRootWindow(dpy_);
    // With only_if_exists True a missing atom comes back as None, and the work area is treated as
    // unknown.
    Atom prop = XInternAtom(dpy_, "_NET_WORKAREA", True);
    if (prop == None) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ok = false;
    if (XGetWindowProperty(dpy_, root, prop, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32 && n >= 4) {
      // Xlib returns format-32 property data as an array of long whatever the size of long.
      const long* v = reinterpret_cast<const long*>(data);
      *out = {int32_t(v[0]), int32_t(v[1]), int32_t(v[0] + v[2]), int32_t(v[1] + v[3])};
      ok = true;
    }
    if (data) XFree(data);
    return ok;
  }

  MonitorLayout ReadLayout() {
    MonitorLayout l;
    l.SystemDPI = ReadXftDPI();
    Window root = DefaultRootWindow(dpy_);
    int n = 0;
    int ev, err;
    XRRMonitorInfo* mons =
        XRRQueryExtension(dpy_, &ev, &err) ? XRRGetMonitors(dpy_, root, True, &n) : nullptr;
    for (int i = 0; i < n; i++) {
      Monitor m;
      m.Bounds = {mons[i].x, mons[i].y, mons[i].x + mons[i].width, mons[i].y + mons[i].height};
      m.Work = m.Bounds;
      l.Monitors.push_back(m);
    }
    if (mons) XRRFreeMonitors(mons);
    // The whole default screen stands in as one monitor, so a connected layout is never empty.
    if (l.Monitors.empty()) {
      Screen* s = DefaultScreenOfDisplay(dpy_);
      Monitor m;
      m.Bounds = m.Work = {0, 0, WidthOfScreen(s), HeightOfScreen(s)};
      l.Monitors.push_back(m);
    }
    PxRect wa;
    if (ReadWorkArea(&wa)) {
      for (Monitor& m : l.Monitors) {
        PxRect w{std::max(m.Bounds.Left, wa.Left), std::max(m.Bounds.Top, wa.Top),
                 std::min(m.Bounds.Right, wa.Right), std::min(m.Bounds.Bottom, wa.Bottom)};
        // A monitor the work area misses keeps its bounds as work area.
        if (w.Left < w.Right && w.Top < w.Bottom) m.Work = w;
      }
    }
    return l;
  }

  std::mutex mu_;
  Display* dpy_ = nullptr;
  MonitorLayout layout_;
  bool haveLayout_ = false;
  std::chrono::steady_clock::time_point layoutAt_;
};

}  // namespace

std::shared_ptr<ScreenSource> NewX11ScreenSource() {
  return std::make_shared<X11ScreenSource>();
}

}  // namespace qs::platform
