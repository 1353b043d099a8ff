// Translation between X keycodes and the Windows virtual-key codes that settings store. Built
// from each key's XKB name (RCTL -> 163, AC02 -> 83 ...); when a key's first keysym is a Latin
// letter that letter's code wins, so other layouts keep their letters. Pure: the binding reads
// names and keysyms from the server and rebuilds the map when the mapping changes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qs::platform {

// Windows virtual keys the input layer names.
inline constexpr uint16_t kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkEscape = 27;
inline constexpr uint16_t kVkLShift = 160, kVkRShift = 161, kVkLControl = 162, kVkRControl = 163;
inline constexpr uint16_t kVkLMenu = 164, kVkRMenu = 165, kVkLWin = 91, kVkRWin = 92;
inline constexpr uint16_t kVkC = 67, kVkV = 86;
// Keys with no Windows code get one above the byte range, so they still count as keys.
inline constexpr uint16_t kVkUnmapped = 0x100;

// True for the eight modifier keys (left and right Shift, Ctrl, Alt, Win).
bool IsModifierVk(uint16_t vk);
// The hotkey modifier bit of a modifier key, 0 for any other key.
uint8_t ModifierBitOfVk(uint16_t vk);

// The virtual key of an XKB key name ("RCTL", "AC02"), 0 when unknown.
uint16_t VkOfXkbName(std::string_view name);

struct KeyInfo {
  uint8_t Keycode = 0;
  std::string_view KeyName;  // XKB key name; only read during Build
  uint32_t Keysym = 0;       // level 0 of group 0, 0 when none
};

class KeyMap {
 public:
  void Build(const std::vector<KeyInfo>& keys);
  // kVkUnmapped + keycode for a key without a code.
  uint16_t VkOf(uint8_t keycode) const;
  // Every keycode that carries the virtual key (16, 17, 18 stand for both sides).
  std::vector<uint8_t> KeycodesOf(uint16_t vk) const;

 private:
  std::array<uint16_t, 256> vk_{};
};

}  // namespace qs::platform
