/*
 * Translates between X keycodes and virtual keys. A table of XKB key names gives each physical key
 * its virtual key, and letter keysyms override that. KeyMap stores the result per keycode for
 * lookups both ways, and VkOf and KeycodesOf read what the last Build stored.
 */
#include "platform/input/key_map.h"

#include <string>

#include "core/store/hotkey.h"

namespace qs::platform {

namespace {

// One row of the name table; several names share a virtual key, for example both Return keys.
struct NameVk {
  std::string_view name;
  uint16_t vk;
};

// XKB key names of the evdev and xfree86 keycode sets (pc105 geometry).
constexpr NameVk kNames[] = {
    {"ESC", 27},   {"AE01", 49},  {"AE02", 50},  {"AE03", 51},  {"AE04", 52},  {"AE05", 53},  {"AE06", 54},
    {"AE07", 55},  {"AE08", 56},  {"AE09", 57},  {"AE10", 48},  {"AE11", 189}, {"AE12", 187}, {"BKSP", 8},
    {"TAB", 9},    {"AD01", 81},  {"AD02", 87},  {"AD03", 69},  {"AD04", 82},  {"AD05", 84},  {"AD06", 89},
    {"AD07", 85},  {"AD08", 73},  {"AD09", 79},  {"AD10", 80},  {"AD11", 219}, {"AD12", 221}, {"RTRN", 13},
    {"LCTL", 162}, {"AC01", 65},  {"AC02", 83},  {"AC03", 68},  {"AC04", 70},  {"AC05", 71},  {"AC06", 72},
    {"AC07", 74},  {"AC08", 75},  {"AC09", 76},  {"AC10", 186}, {"AC11", 222}, {"TLDE", 192}, {"LFSH", 160},
    {"BKSL", 220}, {"AB01", 90},  {"AB02", 88},  {"AB03", 67},  {"AB04", 86},  {"AB05", 66},  {"AB06", 78},
    {"AB07", 77},  {"AB08", 188}, {"AB09", 190}, {"AB10", 191}, {"RTSH", 161}, {"KPMU", 106}, {"LALT", 164},
    {"SPCE", 32},  {"CAPS", 20},  {"FK01", 112}, {"FK02", 113}, {"FK03", 114}, {"FK04", 115}, {"FK05", 116},
    {"FK06", 117}, {"FK07", 118}, {"FK08", 119}, {"FK09", 120}, {"FK10", 121}, {"FK11", 122}, {"FK12", 123},
    {"NMLK", 144}, {"SCLK", 145}, {"KP7", 103},  {"KP8", 104},  {"KP9", 105},  {"KPSU", 109}, {"KP4", 100},
    {"KP5", 101},  {"KP6", 102},  {"KPAD", 107}, {"KP1", 97},   {"KP2", 98},   {"KP3", 99},   {"KP0", 96},
    {"KPDL", 110}, {"LSGT", 226}, {"FK13", 124}, {"FK14", 125}, {"FK15", 126}, {"FK16", 127}, {"FK17", 128},
    {"FK18", 129}, {"FK19", 130}, {"FK20", 131}, {"FK21", 132}, {"FK22", 133}, {"FK23", 134}, {"FK24", 135},
    {"KPEN", 13},  {"RCTL", 163}, {"KPDV", 111}, {"PRSC", 44},  {"RALT", 165}, {"HOME", 36},  {"UP", 38},
    {"PGUP", 33},  {"LEFT", 37},  {"RGHT", 39},  {"END", 35},   {"DOWN", 40},  {"PGDN", 34},  {"INS", 45},
    {"DELE", 46},  {"PAUS", 19},  {"LWIN", 91},  {"RWIN", 92},  {"LMTA", 91},  {"RMTA", 92},  {"COMP", 93},
    {"MENU", 93},
};

}  // namespace

// True only for the eight sided keys in ModifierBitOfVk's switch; any other code gives no bit.
bool IsModifierVk(uint16_t vk) {
  return ModifierBitOfVk(vk) != 0;
}

uint8_t ModifierBitOfVk(uint16_t vk) {
  switch (vk) {
    case kVkLShift:
    case kVkRShift:
      return core::kModShift;
    case kVkLControl:
    case kVkRControl:
      return core::kModCtrl;
    case kVkLMenu:
    case kVkRMenu:
      return core::kModAlt;
    case kVkLWin:
    case kVkRWin:
      return core::kModWin;
    default:
      return 0;
  }
}

// Searches the table linearly; an unknown name gives 0, which Build treats as no mapping.
uint16_t VkOfXkbName(std::string_view name) {
  // XKB pads names to four characters with NULs.
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  for (const NameVk& n : kNames)
    if (n.name == name) return n.vk;
  return 0;
}

void KeyMap::Build(const std::vector<KeyInfo>& keys) {
  // Each keycode first gets kVkUnmapped plus its own index, so keys Build cannot name stay
  // distinct from each other.
  for (size_t k = 0; k < vk_.size(); k++) vk_[k] = uint16_t(kVkUnmapped + k);
  for (const KeyInfo& key : keys) {
    uint16_t vk = VkOfXkbName(key.KeyName);
    uint32_t s = key.Keysym;
    // A letter keysym wins over the key's name, so the key typing a letter maps by that letter:
    // keysym 'q' gives 'q' - 'a' + 'A' = 'Q'.
    if (s >= 'a' && s <= 'z')
      vk = uint16_t(s - 'a' + 'A');
    else if (s >= 'A' && s <= 'Z')
      vk = uint16_t(s);
    if (vk) vk_[key.Keycode] = vk;
  }
}

uint16_t KeyMap::VkOf(uint8_t keycode) const {
  return vk_[keycode];
}

std::vector<uint8_t> KeyMap::KeycodesOf(uint16_t vk) const {
  // A generic Shift, Control or Menu code matches either sided key, because the name table maps
  // only to sided codes.
  auto matches = [vk](uint16_t have) {
    switch (vk) {
      case kVkShift:
        return have == kVkLShift || have == kVkRShift;
      case kVkControl:
        return have == kVkLControl || have == kVkRControl;
      case kVkMenu:
        return have == kVkLMenu || have == kVkRMenu;
      default:
        return have == vk;
    }
  };
  std::vector<uint8_t> out;
  // Scanning starts at 8 because X never uses keycodes below 8, so their placeholders are not
  // reported.
  for (size_t k = 8; k < vk_.size(); k++)
    if (matches(vk_[k])) out.push_back(uint8_t(k));
  return out;
}

}  // namespace qs::platform
