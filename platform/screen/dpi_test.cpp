#include "platform/screen/dpi.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

// The left monitor at 96 DPI covers physical x 0-1919, the right at 144 DPI starts at 1920.
MonitorLayout TwoMonitors() {
  MonitorLayout l;
  l.SystemDPI = 96;
  l.Monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96});
  l.Monitors.push_back({{1920, 0, 1920 + 2880, 1620}, {1920, 0, 4800, 1620}, 144});
  return l;
}

TEST(DIPToPx, FirstMonitorWhoseScaleMapsInsideWins) {
  MonitorLayout l = TwoMonitors();
  struct Case {
    double x, y;
    PxPoint want;
  } cases[] = {
      {1300, 100, {1300, 100}},        // fits the left monitor at 96 DPI
      {1919.4, 0, {1919, 0}},          // rounds to the last pixel of the left monitor
      {1300.0 * 2, 100, {3900, 150}},  // outside the left at 96, inside the right at 144
      {2000, 1000, {3000, 1500}},
      {1919.6, 0, {2879, 0}},  // 1920 at 96 falls off the left; 144 DPI puts it on the right
      {-50, 10, {-49, 10}},    // no monitor: system DPI, truncated toward zero
      {4000, 5000, {4000, 5000}},
  };
  for (const auto& c : cases) EXPECT_EQ(DIPToPx(l, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(DIPToPx, OffScreenUsesSystemDPI) {
  MonitorLayout l = TwoMonitors();
  l.SystemDPI = 120;
  EXPECT_EQ(DIPToPx(l, -100, -100), (PxPoint{-124, -124}));
}

TEST(PxRectToDIP, ScalesByTheMonitorAtTheCentre) {
  MonitorLayout l;
  l.Monitors.push_back({{0, 0, 3000, 2000}, {0, 0, 3000, 2000}, 144});
  core::Rect r = PxRectToDIP(l, {300, 400, 500, 500});
  EXPECT_NEAR(r.X, 200, 1e-9);
  EXPECT_NEAR(r.Y, 266.666666, 1e-5);
  EXPECT_NEAR(r.W, 133.333333, 1e-5);
  EXPECT_NEAR(r.H, 66.666666, 1e-5);

  // The centre picks the monitor: a rectangle mostly on the right monitor scales by 144.
  core::Rect s = PxRectToDIP(TwoMonitors(), {1900, 0, 2100, 100});
  EXPECT_NEAR(s.W, 200.0 * 96 / 144, 1e-9);
}

TEST(OntoScreens, MovesARectangleReachingPastTheScreensBack) {
  const MonitorLayout two = TwoMonitors();  // together x 0..4800, y 0..1620
  MonitorLayout one;
  one.Monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96});
  struct Case {
    const char* what;
    const MonitorLayout& layout;
    PxRect r, want;
  } cases[] = {
      {"inside", one, {100, 100, 1000, 500}, {100, 100, 1000, 500}},
      {"past the left", one, {-570, -108, 690, 292}, {0, 0, 1260, 400}},
      {"past the right", one, {1500, 600, 2400, 1000}, {1020, 600, 1920, 1000}},
      {"past the bottom", one, {100, 900, 1000, 1300}, {100, 680, 1000, 1080}},
      {"wider than the screen", one, {-300, 0, 2700, 400}, {-540, 0, 2460, 400}},
      {"across two monitors", two, {1500, 0, 2400, 400}, {1500, 0, 2400, 400}},
      {"past the right monitor", two, {4500, 0, 5400, 400}, {3900, 0, 4800, 400}},
      {"no monitors", MonitorLayout{}, {-570, -108, 690, 292}, {-570, -108, 690, 292}},
  };
  for (const auto& c : cases) EXPECT_EQ(OntoScreens(c.layout, c.r), c.want) << c.what;
}

TEST(DPI, Fallbacks) {
  MonitorLayout none;
  none.SystemDPI = 0;  // unknown system DPI: 96, DIP equal physical pixels
  EXPECT_EQ(SystemDPI(none), 96);
  EXPECT_EQ(DPIAtPx(none, 10, 10), 96);
  EXPECT_EQ(DIPToPx(none, 123.4, 56.7), (PxPoint{123, 57}));
  core::Rect r = PxRectToDIP(none, {1, 2, 11, 22});
  EXPECT_EQ(r, (core::Rect{1, 2, 10, 20}));

  MonitorLayout l = TwoMonitors();
  l.Monitors[1].DPI = 0;  // a monitor without its own DPI uses the system one
  l.SystemDPI = 192;
  EXPECT_EQ(DPIAtPx(l, 3000, 10), 192);
  EXPECT_EQ(DPIAtPx(l, 100, 10), 96);
  EXPECT_EQ(DPIAtPx(l, 9000, -500), 192);  // nearest is the right monitor
  double x, y;
  PxToDIP(TwoMonitors(), 2880, 144, &x, &y);
  EXPECT_DOUBLE_EQ(x, 1920);
  EXPECT_DOUBLE_EQ(y, 96);
}

}  // namespace
}  // namespace qs::platform
