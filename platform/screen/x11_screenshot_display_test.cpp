// Screen copies of a window of known colours: the pixels as the server holds them, whether the
// shot fits the memory kept for a lookup's or needs a larger one, black past the screen's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/screen/x11_screenshot.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qs::platform {
namespace {

TEST(X11Screenshot, AShotHoldsTheScreensPixelsAndBlackPastItsEdge) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int scr = DefaultScreen(d);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);
  // Two colours side by side at the screen's top left corner, above everything.
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixel = 0x00c03010;
  Window left = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  a.background_pixel = 0x002080f0;
  Window right = XCreateWindow(d, DefaultRootWindow(d), 300, 0, 300, 200, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, left);
  XMapRaised(d, right);
  XSync(d, False);
  auto bgr = [](const BGRAPixels& p, int x, int y) {
    const uint8_t* q = &p.Pix[(static_cast<size_t>(y) * p.Width + x) * 4];
    return (q[2] << 16) | (q[1] << 8) | q[0];
  };
  struct Case {
    const char* what;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {"a lookup's size", -100, -50, 800, 350},
      {"larger than a lookup's", -100, -50, std::min(sw, 1500), std::min(sh, 900)},
      {"again the lookup's size", -100, -50, 800, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BGRAPixels p;
    // The windows show once the server has drawn their backgrounds.
    for (int i = 0; i < 100; ++i) {
      auto got = screenshotBGRA(c.left, c.top, c.right, c.bottom);
      ASSERT_TRUE(got) << got.error().Message();
      p = std::move(*got);
      if (bgr(p, 250, 150) == 0xc03010 && bgr(p, 550, 150) == 0x2080f0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(p.Width, c.right - c.left);
    ASSERT_EQ(p.Height, c.bottom - c.top);
    EXPECT_EQ(bgr(p, 100, 50), 0xc03010);   // the screen's (0, 0)
    EXPECT_EQ(bgr(p, 399, 249), 0xc03010);  // (299, 199)
    EXPECT_EQ(bgr(p, 400, 50), 0x2080f0);   // (300, 0)
    EXPECT_EQ(bgr(p, 699, 249), 0x2080f0);
    EXPECT_EQ(bgr(p, 99, 100), 0);  // left of the screen
    EXPECT_EQ(bgr(p, 300, 49), 0);  // above it
    for (size_t i = 3; i < p.Pix.size(); i += 4) ASSERT_EQ(p.Pix[i], 255) << i;
  }
  XDestroyWindow(d, left);
  XDestroyWindow(d, right);
  XCloseDisplay(d);
}

// Shared memory segments this process has mapped.
int SegmentsMapped() {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) n += line.find("SYSV") != std::string::npos;
  return n;
}

// The segment kept for a lookup's shots goes when released, and the next shot still works.
TEST(X11Screenshot, ReleasingGivesBackTheKeptSegment) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto first = screenshotBGRA(0, 0, 400, 300);
  ASSERT_TRUE(first) << first.error().Message();
  const int kept = SegmentsMapped();
  ReleaseScreenshots();
  EXPECT_EQ(SegmentsMapped(), kept > 0 ? kept - 1 : 0);
  auto again = screenshotBGRA(0, 0, 400, 300);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->Pix, first->Pix);
  EXPECT_EQ(SegmentsMapped(), kept);
}

}  // namespace
}  // namespace qs::platform
