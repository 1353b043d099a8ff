/*
 * Tests ProgressFill's clamped fraction and its sweep on fixed tracks, then checks in a headless
 * window that only the sweeping bar asks for another frame while the spinner schedules a timed
 * redraw.
 */
#include "toolkit/widgets/progress.h"

#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

TEST(Progress, DeterminateFillIsTheClampedFraction) {
  const Rect track{10, 20, 96, 6};
  struct Case {
    float value, width;
  };
  // 0.25 of 96 is 24; 1.5 clamps to the full 96, and -0.2 and NaN give 0.
  const Case cases[] = {{0, 0}, {0.25f, 24}, {1, 96}, {1.5f, 96}, {-0.2f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    Rect r = ProgressFill(track, c.value, 0);
    EXPECT_EQ(r.x, 10) << c.value;
    EXPECT_FLOAT_EQ(r.w, c.width) << c.value;
    EXPECT_EQ(r.h, 6);
  }
}

TEST(Progress, IndeterminateSegmentSweepsInsideTheTrack) {
  const Rect track{10, 0, 100, 6};
  float lastX = -1e9f;
  // Times stay within one 1400 ms pass, so x must never decrease.
  for (double t = 0; t < 1400; t += 50) {
    Rect r = ProgressFill(track, std::nullopt, t);
    EXPECT_GE(r.x, track.x);
    EXPECT_LE(r.right(), track.right() + 0.01f);
    EXPECT_LE(r.w, 30.01f);
    EXPECT_GE(r.x, lastX) << "moves one way through a pass, at " << t;
    lastX = r.x;
  }
  // At 700 ms t = 0.5 and the segment spans x 45 to 75, wholly inside the track.
  EXPECT_EQ(ProgressFill(track, std::nullopt, 700).w, 30) << "whole in the middle of a pass";
}

TEST(Progress, BarsAndSpinnersAskForFrames) {
  HeadlessHost host;
  std::optional<float> value = 0.5f;
  bool spinner = false;
  TestWindow w(host, [&](Frame& f) {
    f.key("bar");
    ProgressBar(f, value, {.style = {.w = 96}});
    if (spinner) Spinner(f, 12);
  });
  w.frame();
  EXPECT_EQ(w.find("bar")->bounds.h, 6);
  EXPECT_FALSE(w.lastResult().again);
  EXPECT_LT(w.lastResult().redrawAtMs, 0);
  value.reset();
  w.frame();
  EXPECT_TRUE(w.lastResult().again) << "the sweep animates";
  value = 1;
  spinner = true;
  w.frame();
  EXPECT_FALSE(w.lastResult().again);
  EXPECT_GT(w.lastResult().redrawAtMs, host.nowMs()) << "the spinner steps on a timer";
  // The spinner's redraw falls within one 80 ms step.
  EXPECT_LE(w.lastResult().redrawAtMs, host.nowMs() + 80);
}

}  // namespace
}  // namespace qs::ui
