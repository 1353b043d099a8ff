/*
 * Checks that PlanGrabs grabs only combo and mouse hotkeys, drops them while paused, and takes the
 * keyboard while recording.
 */
#include "platform/input/grab_plan.h"

#include <gtest/gtest.h>

#include "platform/input/key_map.h"
#include "platform/input/trigger_machine.h"

namespace qs::platform {
namespace {

// Lookup is a modifier tap, region a combo with modifier bits 6, and write a mouse button with bit
// 1; only the last two should produce grabs.
const Hotkeys kHk{{core::kHotkeyModifierTap, kVkRControl, false, 0},
                  {core::kHotkeyCombo, 83, false, 6},
                  {core::kHotkeyMouse, kButtonBack, false, 1}};

TEST(GrabPlan, FollowsTheSwallowRules) {
  GrabPlan normal = PlanGrabs(kHk, {});
  EXPECT_EQ(normal.Keys, (std::vector<KeyGrab>{{83, 6, false}}));  // taps are never grabbed
  EXPECT_EQ(normal.Buttons, (std::vector<ButtonGrab>{{kButtonBack, 1, false}}));
  EXPECT_FALSE(normal.Keyboard);
  EXPECT_FALSE(normal.Motion);

  GrabPlan paused = PlanGrabs(kHk, {.Paused = true, .Selecting = true, .PopupVisible = true});
  EXPECT_EQ(paused.Keys, (std::vector<KeyGrab>{{kVkEscape, 0, true}}));  // paused combos pass
  EXPECT_TRUE(paused.Buttons.empty());
  EXPECT_TRUE(paused.Motion);

  GrabPlan rec = PlanGrabs(kHk, {.Recording = true});
  EXPECT_TRUE(rec.Keyboard);
  EXPECT_TRUE(rec.Keys.empty());
  // Recording yields its three fixed buttons and none of the hotkeys.
  EXPECT_EQ(rec.Buttons.size(), 3u);
}

}  // namespace
}  // namespace qs::platform
