// Choosing the window under the pointer and the accessibility frame that shows it.
#include "platform/capture/window_at.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

TEST(WindowAt, TopmostShownWindowHoldingThePoint) {
  auto win = [](int l, int t, int r, int b, bool viewable = true, bool hidden = false) {
    return TopWindow{0, {l, t, r, b}, viewable, hidden};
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
  for (const auto& c : cases) EXPECT_EQ(topWindowAt(c.stack, c.p), c.want) << c.name;
}

TEST(WindowAt, FrameOfTheWindow) {
  auto frame = [](int l, int t, int r, int b, bool showing = true, bool iconified = false) {
    return FrameView{{l, t, r, b}, showing, iconified};
  };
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
  for (const auto& c : cases) EXPECT_EQ(frameForWindow(c.frames, window, {20, 30}), c.want) << c.name;
}

}  // namespace
}  // namespace qs::platform
