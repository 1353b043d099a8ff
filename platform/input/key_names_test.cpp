/*
 * Checks the display texts against fixed expectations. Modifier bits are Ctrl 1, Alt 2, Shift 4,
 * Win 8, so 6 means Alt+Shift and 15 means all four.
 */
#include "platform/input/key_names.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

// Each helper fills core::Hotkey in field order: type, key or button, double, modifiers.
core::Hotkey Tap(uint16_t vk, bool dbl = false) {
  return {core::kHotkeyModifierTap, vk, dbl, 0};
}
core::Hotkey Combo(uint16_t vk, uint8_t mods) {
  return {core::kHotkeyCombo, vk, false, mods};
}
core::Hotkey Mouse(uint16_t b, uint8_t mods) {
  return {core::kHotkeyMouse, b, false, mods};
}

TEST(WinKeyName, Table) {
  struct Case {
    uint16_t vk;
    const char* want;
  } cases[] = {{65, "A"},         {48, "0"},         {112, "F1"},     {124, "F13"},    {135, "F24"},
               {103, "小键盘 7"}, {106, "小键盘 *"}, {220, "\\"},     {255, "键 255"}, {37, "←"},
               {27, "Esc"},       {222, "'"},        {108, "键 108"}, {0, "键 0"}};
  // Each case prints its code on failure, so a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(winKeyName(c.vk), c.want) << c.vk;
}

TEST(HotkeyLabel, TapsCombosAndMouse) {
  EXPECT_EQ(HotkeyLabel(Tap(163)), "单击「右 Ctrl」");
  EXPECT_EQ(HotkeyLabel(Tap(163, true)), "双击「右 Ctrl」");
  // 20 is not one of the modifier codes, so the tap label falls back to the unknown name.
  EXPECT_EQ(HotkeyLabel(Tap(20)), "单击「未知键」");
  EXPECT_EQ(HotkeyLabel(Combo(83, 6)), "Alt+Shift+S");
  EXPECT_EQ(HotkeyLabel(Combo(75, 3)), "Ctrl+Alt+K");
  EXPECT_EQ(HotkeyLabel(Combo(75, 15)), "Ctrl+Alt+Shift+Win+K");
  EXPECT_EQ(HotkeyLabel(Mouse(2, 4)), "Shift+鼠标中键");
  // With modifiers 0 there are no modifier caps, only the button name.
  EXPECT_EQ(HotkeyLabel(Mouse(3, 0)), "鼠标侧键（后退）");
}

TEST(HotkeyCaps, CapsAndPrefix) {
  auto c = HotkeyCaps(Combo(83, 6));
  EXPECT_EQ(c.Caps, (std::vector<std::string>{"Alt", "Shift", "S"}));
  EXPECT_EQ(c.Prefix, "");
  auto t = HotkeyCaps(Tap(91, true));
  EXPECT_EQ(t.Caps, (std::vector<std::string>{"左 Win"}));
  EXPECT_EQ(t.Prefix, "双击");
  EXPECT_EQ(HotkeyCaps(Tap(1)).Caps, (std::vector<std::string>{"未知键"}));
}

TEST(HotkeyAccelerator, OnlyNamedCombos) {
  EXPECT_EQ(HotkeyAccelerator(Combo(83, 6)), "Alt+Shift+S");
  // 9 is Ctrl|Win; the accelerator spells Win as Super and the arrow as Left.
  EXPECT_EQ(HotkeyAccelerator(Combo(37, 9)), "Ctrl+Super+Left");
  EXPECT_EQ(HotkeyAccelerator(Combo(27, 1)), "Ctrl+Escape");
  EXPECT_EQ(HotkeyAccelerator(Combo(40, 0)), "Down");
  // The keypad name contains a space, so no accelerator is produced.
  EXPECT_EQ(HotkeyAccelerator(Combo(101, 1)), "");  // 小键盘 5
  EXPECT_EQ(HotkeyAccelerator(Combo(255, 1)), "");  // 键 255
  EXPECT_EQ(HotkeyAccelerator(Tap(163)), "");
  EXPECT_EQ(HotkeyAccelerator(Mouse(2, 1)), "");
}

}  // namespace
}  // namespace qs::platform
