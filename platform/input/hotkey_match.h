// Whether a gesture fires one of the three hotkeys; also the rule the settings window relies on
// for what a recorded hotkey will later do. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "core/store/hotkey.h"
#include "platform/input/input_event.h"

namespace qs::platform {

struct Hotkeys {
  core::Hotkey Lookup, Region, Write;
  bool operator==(const Hotkeys&) const = default;
};

enum class GestureKind { ModifierTap, Combo, Mouse };

struct Gesture {
  GestureKind Kind = GestureKind::Combo;
  uint16_t Code = 0;      // tapped modifier or pressed key (virtual key), or mouse button
  bool Double = false;    // taps only
  uint8_t Modifiers = 0;  // held modifier bits; not looked at for taps
};

bool MatchHotkey(const core::Hotkey& h, const Gesture& g, bool paused);
// Tries the lookup trigger, then region, then write; the first match decides the kind.
std::optional<EventKind> MatchHotkeys(const Hotkeys& hk, const Gesture& g, bool paused);

}  // namespace qs::platform
