// The vocabulary window as a real GTK window under a window manager (openbox on the test
// display): it maps framed at its size with its minimum, its frame's corner resizes it through
// XTest and never below the minimum, and Ctrl+W closes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "app/vocab/vocab_window.h"
#include "platform/testing/xtest_driver.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_pump.h"

// Xlib last: its macros (Status, None) would clash with the toolkit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

extern char** environ;

namespace qs::app {
namespace {

using ui::PumpFor;
using ui::PumpUntil;

// A window manager for the length of one test.
class WindowManager {
 public:
  explicit WindowManager(::Display* dpy) : dpy_(dpy) {
    char arg0[] = "openbox", arg1[] = "--sm-disable";
    char* argv[] = {arg0, arg1, nullptr};
    if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The manager frames new windows: a probe window, mapped again until it is managed (one
  // mapped while the manager was still starting would be missed).
  bool running() const {
    if (pid_ <= 0) return false;
    ::Window probe = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
    bool managed = false;
    for (int i = 0; i < 30 && !managed; ++i) {
      XUnmapWindow(dpy_, probe);
      XMapWindow(dpy_, probe);
      XFlush(dpy_);
      managed = PumpUntil([&] { return !property(probe, "WM_STATE").empty(); }, 500);
    }
    XDestroyWindow(dpy_, probe);
    XFlush(dpy_);
    return managed;
  }
  std::string text(::Window w, const char* name) const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 256, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 8)
      out.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return out;
  }
  std::vector<long> property(::Window w, const char* name) const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 16, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32) {
      auto* v = reinterpret_cast<long*>(data);
      out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
  }

 private:
  ::Display* dpy_;
  pid_t pid_ = 0;
};

TEST(VocabWindowDisplay, FramedResizableAndClosedWithCtrlW) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ui::GtkHost host("app.quillsnap.vocab-test");
  ASSERT_TRUE(host.init());
  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  WindowManager wm(dpy);
  if (!wm.running()) GTEST_SKIP() << "no window manager (openbox) to frame the window";
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());

  core::Vocab book("", core::SystemClock());
  std::shared_ptr<VocabView> slot;
  openVocab(slot, {.host = &host, .book = &book});
  ASSERT_TRUE(slot);
  GtkWidget* top = ui::NativeWidget(*slot->win);
  ASSERT_TRUE(top);
  ::Window xid = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        GdkWindow* gw = gtk_widget_get_window(top);
        if (!gw || !gdk_window_is_viewable(gw)) return false;
        xid = gdk_x11_window_get_xid(gw);
        return wm.property(xid, "_NET_FRAME_EXTENTS").size() == 4;
      },
      15000));
  const double k = host.dipScale();
  auto size = [&] {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(top), &w, &h);
    return std::pair{w / k, h / k};
  };
  EXPECT_EQ(size(), (std::pair{980.0, 640.0}));
  const auto extents = wm.property(xid, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  EXPECT_GT(extents[2], 0) << "a title bar from the window manager";
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(dpy, xid, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, int(760 * k));
  EXPECT_EQ(hints.min_height, int(480 * k));
  EXPECT_EQ(wm.text(xid, "_NET_WM_NAME"), "生词本");

  // Drag the frame's bottom-right corner.
  auto corner = [&] {
    int cx = 0, cy = 0;
    ::Window child;
    XWindowAttributes a;
    XGetWindowAttributes(dpy, xid, &a);
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), a.width, a.height, &cx, &cy, &child);
    return std::pair{int(cx + extents[1] - 2), int(cy + extents[3] - 2)};
  };
  auto drag = [&](int dx, int dy) {
    auto [sx, sy] = corner();
    x.MoveTo(sx, sy);
    PumpFor(100);
    x.ButtonDown(1);
    PumpFor(100);
    for (int i = 1; i <= 10; ++i) {
      x.MoveTo(sx + dx * i / 10, sy + dy * i / 10);
      PumpFor(30);
    }
    x.ButtonUp(1);
    PumpFor(200);
  };
  drag(120, 80);
  ASSERT_TRUE(PumpUntil([&] { return size().first >= 1090 && size().second >= 710; }))
      << size().first << "x" << size().second;
  ASSERT_TRUE(PumpUntil([&] { return slot->win->view().elements().size() > 1 && size().first > 1000; }));
  drag(-600, -500);
  PumpFor(300);
  EXPECT_GE(size().first, 760);
  EXPECT_GE(size().second, 480);

  // Ctrl+W once the window has the keyboard.
  gtk_window_present(GTK_WINDOW(top));
  PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); });
  uint8_t ctrl = x.Keycode(XK_Control_L), w = x.Keycode(XK_w);
  x.KeyDown(ctrl);
  x.Tap(w);
  x.KeyUp(ctrl);
  EXPECT_TRUE(PumpUntil([&] { return slot == nullptr; })) << "closed, and the view let go";
}

}  // namespace
}  // namespace qs::app
