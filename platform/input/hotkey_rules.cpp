/*
 * Holds the fixed virtual-key ranges the recorder uses to spot modifiers and to reject combos
 * without Ctrl, Alt or Super.
 */
#include "platform/input/hotkey_rules.h"

namespace qs::platform {

bool IsModifierKey(uint16_t vk) {
  return (vk >= 160 && vk <= 165) || vk == 91 || vk == 92 || vk == 20 || (vk >= 16 && vk <= 18);
}

std::string ValidateCombo(uint8_t modifiers, uint16_t vk) {
  constexpr uint8_t kCtrlAltSuper = 1 | 2 | 8;
  if ((modifiers & kCtrlAltSuper) != 0 || (vk >= 112 && vk <= 135)) return {};
  return "组合键需要包含 Ctrl、Alt 或 Super（F1–F24 可以单独使用）";
}

}  // namespace qs::platform
