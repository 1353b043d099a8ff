// The screen source against the test display: pointer, monitors and Xft.dpi.
#include "platform/screen/x11_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/testing/xtest_driver.h"

// clang-format off
// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace qs::platform {
namespace {

// Sets RESOURCE_MANAGER for the test and puts back what was there.
class ResourceScope {
 public:
  explicit ResourceScope(Display* dpy, const std::string& value) : dpy_(dpy) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                           &type, &format, &n, &after, &data) == Success &&
        data) {
      old_ = std::string(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    Set(value);
  }
  ~ResourceScope() {
    if (old_)
      Set(*old_);
    else
      XDeleteProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER);
    XSync(dpy_, False);
  }

 private:
  void Set(const std::string& v) {
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
    XSync(dpy_, False);
  }
  Display* dpy_;
  std::optional<std::string> old_;
};

TEST(X11Screen, PointerMonitorsAndDPI) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  testing::XTestDriver drv;
  ASSERT_TRUE(drv.Ok());
  drv.MoveTo(300, 210);
  ResourceScope res(drv.display(), "Xft.antialias:\t1\nXft.dpi:\t144\n");

  auto src = NewX11ScreenSource();
  MonitorLayout l = src->Layout();
  EXPECT_EQ(l.SystemDPI, 144);
  ASSERT_FALSE(l.Monitors.empty());
  EXPECT_EQ(l.Monitors[0].Bounds.Left, 0);
  EXPECT_GT(l.Monitors[0].Bounds.Right, 300);
  PxPoint p;
  ASSERT_TRUE(src->Pointer(&p));
  EXPECT_EQ(p, (PxPoint{300, 210}));
  double x, y;
  PxToDIP(l, p.X, p.Y, &x, &y);
  EXPECT_DOUBLE_EQ(x, 200);
  EXPECT_DOUBLE_EQ(y, 140);
}

}  // namespace
}  // namespace qs::platform
