// The hotkey record that settings store and the input layer matches. Plain value.
#pragma once

#include <cstdint>
#include <string>

namespace qs::core {

inline constexpr const char* kHotkeyModifierTap = "modifier_tap";
inline constexpr const char* kHotkeyCombo = "combo";
inline constexpr const char* kHotkeyMouse = "mouse";

// Modifier bits of a hotkey.
enum ModifierBits : uint8_t { kModCtrl = 1, kModAlt = 2, kModShift = 4, kModWin = 8 };

struct Hotkey {
  std::string Type;       // "modifier_tap", "combo" or "mouse"
  uint16_t Keycode = 0;   // Windows virtual-key code; for "mouse" the button number
  bool Double = false;    // "modifier_tap" only: tapped twice
  uint8_t Modifiers = 0;  // ModifierBits held with the key or button

  bool valid() const;
  bool Conflicts(const Hotkey& other) const;
  bool operator==(const Hotkey&) const = default;
};

// Display name of a mouse button number ("鼠标中键", ...).
std::string MouseButtonName(int button);

}  // namespace qs::core
