/*
 * Builds the display texts for keys and hotkeys. winKeyName names a single virtual key by ranges
 * and tables. HotkeyCaps splits a hotkey into modifier caps plus a main cap (or one modifier cap
 * and a prefix for taps). HotkeyLabel and HotkeyAccelerator join those caps into the label text
 * and the tray accelerator text.
 */
#include "platform/input/key_names.h"

#include <fmt/format.h>

#include <string_view>

namespace qs::platform {

namespace {

struct VkName {
  uint16_t vk;
  std::string_view name;
};

// Side-specific names, used only for modifier-tap hotkeys.
constexpr VkName kModifierNames[] = {
    {160, "左 Shift"}, {161, "右 Shift"}, {162, "左 Ctrl"}, {163, "右 Ctrl"},
    {164, "左 Alt"},   {165, "右 Alt"},   {91, "左 Win"},   {92, "右 Win"},
};

// Named non-letter keys, searched linearly after the range checks in winKeyName.
constexpr VkName kNamedKeys[] = {
    {8, "Backspace"},  {9, "Tab"},        {13, "Enter"},     {27, "Esc"},       {32, "Space"},
    {33, "PageUp"},    {34, "PageDown"},  {35, "End"},       {36, "Home"},      {37, "←"},
    {38, "↑"},         {39, "→"},         {40, "↓"},         {45, "Insert"},    {46, "Delete"},
    {106, "小键盘 *"}, {107, "小键盘 +"}, {109, "小键盘 -"}, {110, "小键盘 ."}, {111, "小键盘 /"},
    {186, ";"},        {187, "="},        {188, ","},        {189, "-"},        {190, "."},
    {191, "/"},        {192, "`"},        {219, "["},        {220, "\\"},       {221, "]"},
    {222, "'"},
};

struct BitName {
  uint8_t bit;
  std::string_view name;
};

constexpr BitName kBitNames[] = {
    {core::kModCtrl, "Ctrl"}, {core::kModAlt, "Alt"}, {core::kModShift, "Shift"}, {core::kModWin, "Win"}};

std::string ModifierKeyName(uint16_t vk) {
  for (const VkName& n : kModifierNames)
    if (n.vk == vk) return std::string(n.name);
  // Reached for a tap whose key is not one of the eight modifiers, e.g. Tap(20).
  return "未知键";
}

std::string MainKeyName(const core::Hotkey& h) {
  return h.Type == core::kHotkeyMouse ? core::MouseButtonName(h.Keycode) : winKeyName(h.Keycode);
}

// Output order follows kBitNames (Ctrl, Alt, Shift, Win) whatever order the bits are in. With
// super, Win is named "Super": bits 9 give {"Ctrl", "Super"}.
std::vector<std::string> BitNames(uint8_t bits, bool super) {
  std::vector<std::string> out;
  for (const BitName& b : kBitNames)
    if (bits & b.bit) out.emplace_back(super && b.bit == core::kModWin ? "Super" : b.name);
  return out;
}

}  // namespace

std::string winKeyName(uint16_t vk) {
  // Virtual-key codes for letters and digits equal their uppercase ASCII values, so 65 prints "A".
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
  // 112..135 are F1..F24: 124 - 111 gives F13.
  if (vk >= 112 && vk <= 135) return fmt::format("F{}", vk - 111);
  // 96..105 are keypad digits: 103 gives keypad 7.
  if (vk >= 96 && vk <= 105) return fmt::format("小键盘 {}", vk - 96);
  for (const VkName& n : kNamedKeys)
    if (n.vk == vk) return std::string(n.name);
  // Anything unnamed prints its number, e.g. 255 or 108.
  return fmt::format("键 {}", vk);
}

HotkeyCapsResult HotkeyCaps(const core::Hotkey& h) {
  // A tap has no modifier caps. Its single cap is the modifier's side name, and Double picks the
  // prefix.
  if (h.Type == core::kHotkeyModifierTap) return {{ModifierKeyName(h.Keycode)}, h.Double ? "双击" : "单击"};
  // Combos and mouse hotkeys list the modifiers first, then the key or button name as the last
  // cap.
  HotkeyCapsResult r{BitNames(h.Modifiers, false), ""};
  r.Caps.push_back(MainKeyName(h));
  return r;
}

std::string HotkeyLabel(const core::Hotkey& h) {
  HotkeyCapsResult c = HotkeyCaps(h);
  if (h.Type == core::kHotkeyModifierTap) return c.Prefix + "「" + c.Caps[0] + "」";
  return fmt::format("{}", fmt::join(c.Caps, "+"));
}

std::string HotkeyAccelerator(const core::Hotkey& h) {
  if (h.Type != core::kHotkeyCombo) return "";
  // The main key is the last cap; arrow and Escape names are then renamed to their accelerator
  // spellings.
  std::string key = HotkeyCaps(h).Caps.back();
  static constexpr std::pair<std::string_view, std::string_view> kRenames[] = {
      {"←", "Left"}, {"→", "Right"}, {"↑", "Up"}, {"↓", "Down"}, {"Esc", "Escape"}};
  for (const auto& [from, to] : kRenames)
    if (key == from) key = to;
  // Names containing a space (keypad keys, the numeric fallback) yield no accelerator.
  if (key.empty() || key.find(' ') != std::string::npos) return "";
  std::vector<std::string> parts = BitNames(h.Modifiers, true);
  parts.push_back(key);
  return fmt::format("{}", fmt::join(parts, "+"));
}

}  // namespace qs::platform
