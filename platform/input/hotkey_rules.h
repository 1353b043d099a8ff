// What the hotkey recorder accepts: which virtual keys are modifiers, and which combinations
// can serve as a hotkey. Pure.
#pragma once

#include <cstdint>
#include <string>

namespace qs::platform {

// Left and right Shift, Ctrl, Alt and Super, Caps Lock, and the generic Shift, Ctrl and Alt.
bool IsModifierKey(uint16_t vk);
// Empty when the combination may be a hotkey: it holds Ctrl, Alt or Super, or the key is one
// of F1 to F24. Otherwise the message telling what is missing.
std::string ValidateCombo(uint8_t modifiers, uint16_t vk);

}  // namespace qs::platform
