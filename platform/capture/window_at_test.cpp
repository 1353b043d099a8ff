// Choosing the window under the pointer and the accessibility frame that shows it.
#include "platform/capture/window_at.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

// The stacks are bottom to top; the index expected is that of the topmost eligible window.
TEST(WindowAt, TopmostShownWindowHoldingThePoint) {
  auto win = [](int l, int t, int r, int b, bool viewable = true, bool hidden = false) {
    TopWindow w;
    w.Outer = {l, t, r, b};
    w.Viewable = viewable;
    w.Hidden = hidden;
    return w;
  };
  struct Case {
    const char* name;
    std::vector<TopWindow> stack;  // bottom to top
    PxPoint p;
    int want;
  } cases[] = {
      {"the upper of two overlapping", {win(0, 0, 100, 100), win(50, 50, 150, 150)}, {60, 60}, 1},
      {"the lower where the upper ends", {win(0, 0, 100, 100), win(50, 50, 150, 150)}, {10, 10}, 0},
      {"a minimised window on top", {win(0, 0, 100, 100), win(0, 0, 100, 100, true, true)}, {10, 10}, 0},
      {"an unmapped window on top", {win(0, 0, 100, 100), win(0, 0, 100, 100, false)}, {10, 10}, 0},
      {"right and bottom edges are outside", {win(0, 0, 100, 100)}, {100, 50}, -1},
      {"nothing there", {win(0, 0, 100, 100)}, {300, 300}, -1},
  };
  // The point (100,50) misses a window spanning 0..100, since Right is excluded.
  for (const auto& c : cases) EXPECT_EQ(TopWindowAt(c.stack, c.p), c.want) << c.name;
}

TEST(WindowAt, FrameOfTheWindow) {
  auto frame = [](int l, int t, int r, int b, bool showing = true, bool iconified = false) {
    return FrameView{{l, t, r, b}, showing, iconified};
  };
  // Every case is checked at point (20,30), which the 800..900 frame does not hold.
  const PxRect window{0, 0, 702, 325};
  struct Case {
    const char* name;
    std::vector<FrameView> frames;
    int want;
  } cases[] = {
      {"the one frame", {frame(0, 0, 702, 325)}, 0},
      {"a minimised frame of the same program",
       {frame(0, 0, 702, 325, true, true), frame(0, 0, 702, 325)},
       1},
      {"an invisible frame", {frame(0, 0, 702, 325, false), frame(1, 1, 701, 320)}, 1},
      {"the one that matches the window, not a larger one",
       {frame(0, 0, 1920, 1080), frame(0, 0, 700, 320), frame(10, 10, 300, 200)},
       1},
      {"none holding the point", {frame(800, 0, 900, 100)}, -1},
  };
  // In the three-frame case, scores are about 0.11 (full screen), 0.98 (700x320) and 0.24
  // (290x190), so index 1 wins.
  for (const auto& c : cases) EXPECT_EQ(FrameForWindow(c.frames, window, {20, 30}), c.want) << c.name;
}

TEST(WindowAt, OriginOfWindowCoordinates) {
  auto window = [](PxRect client, std::optional<PxRect> content = std::nullopt) {
    TopWindow w;
    w.Client = client;
    w.Content = content;
    return w;
  };
  // Margins: 1310-610=700 against 690 gives 5, and 800-280=520 against 510 gives 5, hence
  // (615,285). A content rectangle is used as given, however uneven. A larger frame clamps to 0. A
  // 1000-pixel client against 200 gives 400, clamped to 64.
  struct Case {
    const char* name;
    TopWindow w;
    int frameW, frameH;
    PxPoint want;
  } cases[] = {
      {"no margin", window({100, 200, 800, 500}), 700, 300, {100, 200}},
      {"an even margin around the frame", window({610, 280, 1310, 800}), 690, 510, {615, 285}},
      {"the toolkit's own shadow, uneven",
       window({0, 0, 760, 580}, PxRect{23, 17, 737, 551}),
       714,
       534,
       {23, 17}},
      {"a frame larger than the window", window({50, 60, 650, 460}), 700, 500, {50, 60}},
      {"no toolkit draws so wide a shadow", window({0, 0, 1000, 1000}), 200, 200, {64, 64}},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowOrigin(c.w, c.frameW, c.frameH), c.want) << c.name;
}

}  // namespace
}  // namespace qs::platform
