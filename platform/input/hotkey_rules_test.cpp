/*
 * Tests the modifier key set at its edges and the combo rule on typical and boundary inputs.
 */
#include "platform/input/hotkey_rules.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

TEST(HotkeyRules, ModifierKeys) {
  for (uint16_t vk : {16, 17, 18, 20, 91, 92, 160, 161, 162, 163, 164, 165})
    EXPECT_TRUE(IsModifierKey(vk)) << vk;
  // These are the neighbours of each accepted range, so an off-by-one in a bound fails here.
  for (uint16_t vk : {15, 19, 21, 27, 65, 90, 93, 112, 159, 166}) EXPECT_FALSE(IsModifierKey(vk)) << vk;
}

// Shift alone does not satisfy the rule, so Shift+A fails while Shift+F5 passes through the
// function key range.
TEST(HotkeyRules, Combinations) {
  struct Case {
    uint8_t mods;
    uint16_t vk;
    bool ok;
  } cases[] = {
      {0, 65, false},     // A alone
      {4, 65, false},     // Shift+A
      {1 | 4, 65, true},  // Ctrl+Shift+A
      {2, 32, true},      // Alt+Space
      {8, 75, true},      // Super+K
      {0, 116, true},     // F5
      {4, 116, true},     // Shift+F5
      {0, 135, true},     // F24
      {0, 111, false},    // just below F1
      {0, 136, false},    // just above F24
      {1, 27, true},      // Ctrl+Esc
  };
  for (const auto& c : cases) {
    std::string err = ValidateCombo(c.mods, c.vk);
    EXPECT_EQ(err.empty(), c.ok) << int(c.mods) << "+" << c.vk;
    // A rejection must also return the exact message the recorder shows.
    if (!c.ok) {
      EXPECT_EQ(err, "组合键需要包含 Ctrl、Alt 或 Super（F1–F24 可以单独使用）");
    }
  }
}

}  // namespace
}  // namespace qs::platform
