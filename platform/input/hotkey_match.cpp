/*
 * Matches one gesture against a hotkey by kind, code and modifiers; pausing blocks combos and
 * mouse buttons but not modifier taps.
 */
#include "platform/input/hotkey_match.h"

namespace qs::platform {

bool MatchHotkey(const core::Hotkey& h, const Gesture& g, bool paused) {
  switch (g.Kind) {
    case GestureKind::ModifierTap:
      // Taps compare the single or double flag instead of modifiers, and they fire even while
      // paused.
      return h.Type == core::kHotkeyModifierTap && h.Keycode == g.Code && h.Double == g.Double;
    case GestureKind::Combo:
      return !paused && h.Type == core::kHotkeyCombo && h.Keycode == g.Code && h.Modifiers == g.Modifiers;
    case GestureKind::Mouse:
      return !paused && h.Type == core::kHotkeyMouse && h.Keycode == g.Code && h.Modifiers == g.Modifiers;
  }
  return false;
}

std::optional<EventKind> MatchHotkeys(const Hotkeys& hk, const Gesture& g, bool paused) {
  if (MatchHotkey(hk.Lookup, g, paused)) return EventTrigger;
  if (MatchHotkey(hk.Region, g, paused)) return EventRegion;
  if (MatchHotkey(hk.Write, g, paused)) return EventWrite;
  return std::nullopt;
}

}  // namespace qs::platform
