// Display names of Windows virtual keys and the texts that show a Hotkey in the interface.
// Pure; used from the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/hotkey.h"

namespace qs::platform {

std::string winKeyName(uint16_t vk);
// "单击「右 Ctrl」", "Ctrl+Alt+K", "Shift+鼠标中键".
std::string HotkeyLabel(const core::Hotkey& h);

struct HotkeyCapsResult {
  std::vector<std::string> Caps;
  std::string Prefix;  // "单击" or "双击" for modifier taps, else empty
};
HotkeyCapsResult HotkeyCaps(const core::Hotkey& h);

// The accelerator text beside a tray menu entry ("Ctrl+Super+Left"); empty but for combos
// whose key has a name without spaces.
std::string HotkeyAccelerator(const core::Hotkey& h);

}  // namespace qs::platform
