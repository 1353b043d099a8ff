/*
 * Checks hotkeys against each other and names mouse buttons: Conflicts treats equal hotkeys, and
 * two modifier taps on one key code, as clashing.
 */
#include "core/store/hotkey.h"

namespace qs::core {

bool Hotkey::valid() const {
  return Type == kHotkeyModifierTap || Type == kHotkeyCombo || Type == kHotkeyMouse;
}

bool Hotkey::Conflicts(const Hotkey& o) const {
  if (*this == o) return true;
  return Type == kHotkeyModifierTap && o.Type == kHotkeyModifierTap && Keycode == o.Keycode;
}

std::string MouseButtonName(int button) {
  switch (button) {
    case 2:
      return "鼠标中键";
    case 3:
      return "鼠标侧键（后退）";
    case 4:
      return "鼠标侧键（前进）";
    default:
      // Other buttons are labelled counting from one: button 5 is shown with 6.
      return "鼠标按键 " + std::to_string(button + 1);
  }
}

}  // namespace qs::core
