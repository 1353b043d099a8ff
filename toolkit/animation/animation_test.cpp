/*
 * Tests the animation code both directly, with a hand-driven clock, and through TestWindow frames.
 * The direct tests cover spring overshoot and settling time, spring independence from the frame
 * rate, and timed easing with retargeting and delay. The windowed tests cover a hover colour
 * animated across frames, an enter transition, and a frame with animation turned off jumping to
 * its targets.
 */
#include "toolkit/animation/animation.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

// Runs a spring from 0 to 1 in 1 ms steps; returns the peak and when it settled.
std::pair<float, double> runSpring(const Anim& a) {
  AnimState s;
  // The first step jumps to 0 at time 0; the loop's first call then retargets to 1 at the same
  // time.
  s.step({0}, a, 0, 1);
  float peak = 0;
  double settled = -1;
  for (double t = 0; t <= 3000; t += 1) {
    float v = s.step({1}, a, t, 1)[0];
    peak = std::max(peak, v);
    // Only the first time running drops is recorded as the settling time.
    if (!s.running && settled < 0 && t > 0) settled = t;
  }
  return {peak, settled};
}

TEST(Animation, SpringOvershootsAndSettlesNearItsDuration) {
  struct Case {
    float ms, bounce;
    float minPeak, maxPeak;
  } cases[] = {
      // Bounce b gives a damping ratio of 1 - b, so overshoot is exp(-pi(1-b)/sqrt(1-(1-b)^2)).
      {500, 0.15f, 1.004f, 1.01f},  // the press spring
      {280, 0.08f, 0.99f, 1.002f},  // the slide spring: settles as it would overshoot
      {400, 0.5f, 1.12f, 1.2f},
      {300, 0, 0.99f, 1.0f},  // no bounce: no overshoot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    auto [peak, settled] = runSpring(Anim::spring(c.ms, c.bounce));
    EXPECT_GE(peak, c.minPeak);
    EXPECT_LE(peak, c.maxPeak);
    ASSERT_GT(settled, 0);
    // Settling must happen between 0.6 and 2 times the perceived duration.
    EXPECT_GT(settled, c.ms * 0.6);
    EXPECT_LT(settled, c.ms * 2.0);
  }
}

TEST(Animation, SpringIsIndependentOfTheFrameRate) {
  Anim a = Anim::spring(400, 0.2f);
  AnimState fine, coarse;
  fine.step({0}, a, 0, 1);
  coarse.step({0}, a, 0, 1);
  // fine steps every millisecond up to 200.
  for (int t = 0; t <= 200; ++t) fine.step({1}, a, t, 1);
  coarse.step({1}, a, 0, 1);
  // coarse covers the same span in 16 ms frames and ends with a step at 200; the 1 ms inner
  // integration should reach the same value.
  for (int t = 16; t <= 200; t += 16) coarse.step({1}, a, t, 1);
  coarse.step({1}, a, 200, 1);
  EXPECT_NEAR(fine.value[0], coarse.value[0], 1e-4);
}

TEST(Animation, TimedValueEasesAndRetargetsFromWhereItIs) {
  Anim a = Anim::timed(100, Easing::Linear);
  AnimState s;
  s.step({0}, a, 0, 1);
  // The target change at time 0 starts the clock, so 0 is shown then; 50 ms into 100, linear gives
  // 5.
  EXPECT_FLOAT_EQ(s.step({10}, a, 0, 1)[0], 0);
  EXPECT_FLOAT_EQ(s.step({10}, a, 50, 1)[0], 5);
  // New target half-way: restarts from 5.
  EXPECT_FLOAT_EQ(s.step({0}, a, 50, 1)[0], 5);
  // Retargeted at 50 from 5 toward 0: at 100, half-way, the value is 2.5, and at 150 it reaches 0
  // and stops running.
  EXPECT_FLOAT_EQ(s.step({0}, a, 100, 1)[0], 2.5f);
  EXPECT_FLOAT_EQ(s.step({0}, a, 150, 1)[0], 0);
  EXPECT_FALSE(s.running);
  // A delay holds the value.
  Anim d = Anim::timed(100, Easing::Linear, 40);
  // Target 10 is set at 200 with a 40 ms delay: at 230 the value is still held at 0, and at 290 it
  // is 50 ms into the move, so 5.
  s.step({10}, d, 200, 1);
  EXPECT_FLOAT_EQ(s.step({10}, d, 230, 1)[0], 0);
  EXPECT_FLOAT_EQ(s.step({10}, d, 290, 1)[0], 5);
}

TEST(Animation, HoverColourAnimatesInFrames) {
  HeadlessHost host;
  Color bg;
  TestWindow w(host, [&](Frame& f) {
    f.key("b");
    auto b = f.button({.w = 50, .h = 50});
    bg = b.animate("bg", b.hovered() ? Color::hex(0x0000ff) : Color::hex(0xffffff),
                   Anim::timed(120, Easing::Linear));
    b.style().bg = bg;
  });
  EXPECT_EQ(bg, Color::hex(0xffffff));
  w.hover("b");
  EXPECT_TRUE(w.lastResult().again) << "a running animation asks for frames";
  w.advance(60, 60);
  // Half-way through the 120 ms linear change, blue stays at 255 while red falls from 255 to about
  // 128.
  EXPECT_NEAR(bg.b, 255, 1);
  EXPECT_NEAR(bg.r, 128, 2);
  w.advance(100);
  EXPECT_EQ(bg, Color::hex(0x0000ff));
  EXPECT_EQ(w.find("b")->bg, Color::hex(0x0000ff));
  // Once the colour has reached its target, no further frames are requested.
  EXPECT_FALSE(w.lastResult().again);
}

TEST(Animation, EnterTransitionFadesInFromBelow) {
  HeadlessHost host;
  bool show = false;
  TestWindow w(host, [&](Frame& f) {
    if (!show) return;
    f.key("item");
    f.box({.w = 20, .h = 20}).enter(Anim::timed(200, Easing::Linear));
  });
  show = true;
  w.frame();
  const Element* e = w.view().find("item");
  ASSERT_TRUE(e);
  // An entering element starts fully transparent and 8 units below its place.
  EXPECT_FLOAT_EQ(e->opacity, 0);
  EXPECT_FLOAT_EQ(e->offsetY, 8);
  w.advance(100, 100);
  e = w.view().find("item");
  // Half-way through 200 ms linear gives opacity 0.5 and an offset of 4.
  EXPECT_NEAR(e->opacity, 0.5, 1e-3);
  EXPECT_NEAR(e->offsetY, 4, 1e-3);
  w.advance(150);
  e = w.view().find("item");
  EXPECT_FLOAT_EQ(e->opacity, 1);
  EXPECT_FLOAT_EQ(e->offsetY, 0);
  // Already entered: a later frame does not replay it.
  w.frame();
  EXPECT_FLOAT_EQ(w.view().find("item")->opacity, 1);
}

TEST(Animation, FrameWithoutAnimationJumpsToTargets) {
  HeadlessHost host;
  float x = 0, target = 0;
  bool still = false;
  TestWindow w(host, [&](Frame& f) {
    if (still) f.noAnimation();
    f.key("e");
    auto r = f.box({.w = 1, .h = 1});
    r.enter();
    x = r.animate("x", target, Anim::spring(300, 0.2f));
  });
  target = 100;
  still = true;
  // With noAnimation set, the spring target and the enter transition are applied at once, and no
  // further frames are asked for.
  w.frame();
  EXPECT_EQ(x, 100);
  EXPECT_FLOAT_EQ(w.view().find("e")->opacity, 1);
  EXPECT_FALSE(w.lastResult().again);
}

}  // namespace
}  // namespace qs::ui
