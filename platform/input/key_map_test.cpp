/*
 * Tests KeyMap.Build on a mixed set of keys: some mapped by XKB name, some by Latin-letter keysym,
 * and some left unmapped. It then checks the reverse lookup KeycodesOf and the modifier helpers
 * against the hotkey bits from core.
 */
#include "platform/input/key_map.h"

#include <gtest/gtest.h>

#include "core/store/hotkey.h"

namespace qs::platform {
namespace {

TEST(KeyMap, NamesKeysymsAndUnmapped) {
  KeyMap m;
  // A French layout: AD01 carries 'a', AC01 'q'; the keypad and F13 have no letter keysym.
  m.Build({{105, "RCTL", 0xffe4},
           {37, "LCTL", 0xffe3},
           {24, "AD01", 'a'},
           {38, "AC01", 'q'},
           {39, "AC02", 's'},
           {79, "KP7", 0xff95},
           {191, "FK13", 0xffca},
           {133, "LWIN", 0xffeb},
           {9, std::string_view("ESC\0", 4), 0xff1b},
           {200, "XYZ", 0}});
  // RCTL has a non-letter keysym, so its name decides the code: 163, right Ctrl.
  EXPECT_EQ(m.VkOf(105), 163);
  // Keysym 'a' is a Latin letter, so it overrides the name and gives 'A' (65).
  EXPECT_EQ(m.VkOf(24), 'A');
  EXPECT_EQ(m.VkOf(38), 'Q');
  EXPECT_EQ(m.VkOf(39), 'S');
  // KP7's keysym is not a letter, so the name maps it to 103.
  EXPECT_EQ(m.VkOf(79), 103);
  EXPECT_EQ(m.VkOf(191), 124);
  EXPECT_EQ(m.VkOf(133), 91);
  // The name carries a trailing NUL byte (length 4), and it still resolves to Escape.
  EXPECT_EQ(m.VkOf(9), 27);
  // An unknown name with keysym 0 falls back to kVkUnmapped + keycode, which is 456.
  EXPECT_EQ(m.VkOf(200), kVkUnmapped + 200);
  // Generic Control returns both sides, in ascending keycode order.
  EXPECT_EQ(m.KeycodesOf(kVkControl), (std::vector<uint8_t>{37, 105}));
  EXPECT_EQ(m.KeycodesOf(kVkRControl), (std::vector<uint8_t>{105}));
  EXPECT_EQ(m.KeycodesOf(kVkUnmapped + 200), (std::vector<uint8_t>{200}));
  EXPECT_TRUE(m.KeycodesOf('Z').empty());
}

TEST(KeyMap, ModifierKeys) {
  // Only the side-specific codes count as modifiers; the generic 16, 17 and 18 do not.
  for (uint16_t vk : {160, 161, 162, 163, 164, 165, 91, 92}) EXPECT_TRUE(IsModifierVk(vk)) << vk;
  for (uint16_t vk : {16, 17, 18, 20, 93, 65}) EXPECT_FALSE(IsModifierVk(vk)) << vk;
  EXPECT_EQ(ModifierBitOfVk(163), core::kModCtrl);
  EXPECT_EQ(ModifierBitOfVk(165), core::kModAlt);
  EXPECT_EQ(ModifierBitOfVk(160), core::kModShift);
  EXPECT_EQ(ModifierBitOfVk(92), core::kModWin);
}

}  // namespace
}  // namespace qs::platform
