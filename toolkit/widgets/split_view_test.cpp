/*
 * Checks the clamp arithmetic directly, then drives a headless 800×400 window. In that window the
 * test presses the grab at its centre, moves the pointer, releases it, and reads the bound width
 * and the pane bounds. It also checks that a narrower window pulls the divider back, and that an
 * unbound split starts at its initial width.
 */
#include "toolkit/widgets/split_view.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

TEST(SplitView, ClampKeepsBothMinimumsWhileThereIsRoom) {
  struct Case {
    float pos, total, want;
  };
  // divider 1, minimums 160 and 240
  const Case cases[] = {{300, 800, 300}, {100, 800, 160}, {700, 800, 559}, {300, 300, 160}};
  for (const auto& c : cases)
    EXPECT_EQ(ClampSplit(c.pos, c.total, 1, 160, 240), c.want) << c.pos << " in " << c.total;
}

TEST(SplitView, DraggingTheDividerMovesItWithinTheMinimums) {
  HeadlessHost host;
  float listW = 300;
  TestWindow w(host,
               [&](Frame& f) {
                 SplitView(
                     f, "split", {.style = {.grow = 1}, .position = &listW}, [&] { f.text("list"); },
                     [&] { f.text("detail"); });
               },
               {.w = 800, .h = 400});
  w.frame();
  EXPECT_EQ(w.find("pane-first")->bounds.w, 300);
  Rect grab = w.find("divider-grab")->bounds;
  ASSERT_FALSE(grab.empty());
  // Each drag re-reads the grab's bounds at its end, because the grab follows the divider and the
  // next drag must start on it.
  auto drag = [&](float dx) {
    Point p = grab.center();
    w.move(p);
    w.down(p);
    w.frame();
    w.move({p.x + dx, p.y});
    w.frame();
    w.up({p.x + dx, p.y});
    w.frame();
    w.frame();
    grab = w.find("divider-grab")->bounds;
  };
  drag(50);
  EXPECT_EQ(listW, 350);
  EXPECT_EQ(w.find("pane-first")->bounds.w, 350);
  EXPECT_EQ(w.find("divider")->bounds.x, 350);
  // From 350, a drag of -400 asks for -50, which is clamped up to the 160 minimum.
  drag(-400);
  EXPECT_EQ(listW, 160) << "the first pane keeps its minimum";
  drag(900);
  EXPECT_EQ(listW, 800 - 1 - 240) << "the second pane keeps its minimum";
  EXPECT_EQ(w.find("pane-second")->bounds.w, 240);
  // A narrower window pulls the divider back.
  w.window().setFrame({0, 0, 600, 400});
  w.frame();
  w.frame();
  EXPECT_EQ(listW, 600 - 1 - 240);
}

TEST(SplitView, PositionIsKeptByIdentityWithoutABinding) {
  HeadlessHost host;
  TestWindow w(host,
               [&](Frame& f) {
                 SplitView(
                     f, "split", {.style = {.grow = 1}, .initial = 220}, [&] {}, [&] {});
               },
               {.w = 800, .h = 400});
  w.frame();
  EXPECT_EQ(w.find("pane-first")->bounds.w, 220);
}

}  // namespace
}  // namespace qs::ui
