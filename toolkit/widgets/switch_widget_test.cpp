/*
 * Clicks a switch in a headless window and checks the bound flag and the change count. After 600
 * ms of animation, the knob should rest 2 + 16 left of the track's right edge and the track should
 * be the accent colour. A disabled switch then ignores a click.
 */
#include "toolkit/widgets/switch_widget.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

TEST(Switch, ClickFlipsTheBoundFlagAndTheKnobSlides) {
  HeadlessHost host;
  bool on = false, disabled = false;
  int changes = 0;
  TestWindow w(host, [&](Frame& f) {
    if (Switch(f, "ocr", on, {.label = "截图识别", .disabled = disabled}).changed()) ++changes;
  });
  // The knob is the button's first child element.
  auto knobX = [&] { return w.view().elements()[w.view().find("ocr")->children[0]].rect.x; };
  Rect track = w.find("ocr")->bounds;
  EXPECT_EQ(w.find("ocr")->label, "截图识别");
  EXPECT_NEAR(knobX(), track.x + 2, 0.5);
  ASSERT_TRUE(w.click("ocr"));
  EXPECT_TRUE(on);
  EXPECT_EQ(changes, 1);
  w.advance(600);
  EXPECT_NEAR(knobX(), track.right() - 2 - 16, 0.5) << "the knob ends at the right";
  EXPECT_EQ(w.find("ocr")->bg, host.theme().accent);
  ASSERT_TRUE(w.click("ocr"));
  EXPECT_FALSE(on);
  disabled = true;
  w.frame();
  // The change count stays at 2, because the disabled click flips nothing.
  ASSERT_TRUE(w.click("ocr"));
  EXPECT_FALSE(on) << "a disabled switch keeps its value";
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace qs::ui
