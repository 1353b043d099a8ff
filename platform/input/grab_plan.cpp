/*
 * Turns the current hotkeys and hook flags into a list of passive key and button grabs. The lists
 * are sorted and freed of duplicates, so two plans asking for the same grabs compare equal.
 */
#include "platform/input/grab_plan.h"

#include <algorithm>

#include "platform/input/key_map.h"
#include "platform/input/trigger_machine.h"

namespace qs::platform {

GrabPlan PlanGrabs(const Hotkeys& hk, const HookFlags& f) {
  GrabPlan p;
  p.Motion = f.PopupVisible;
  // Recording takes the whole keyboard plus three fixed buttons with any modifiers, then returns
  // early, so no hotkey grabs and no Escape grab are added.
  if (f.Recording) {
    p.Keyboard = true;
    for (uint16_t b : {kButtonMiddle, kButtonBack, kButtonForward}) p.Buttons.push_back({b, 0, true});
    return p;
  }
  if (!f.Paused) {
    for (const core::Hotkey* h : {&hk.Lookup, &hk.Region, &hk.Write}) {
      if (h->Type == core::kHotkeyCombo) p.Keys.push_back({h->Keycode, h->Modifiers, false});
      if (h->Type == core::kHotkeyMouse) p.Buttons.push_back({h->Keycode, h->Modifiers, false});
    }
  }
  if (f.Selecting) p.Keys.push_back({kVkEscape, 0, true});
  std::sort(p.Keys.begin(), p.Keys.end());
  p.Keys.erase(std::unique(p.Keys.begin(), p.Keys.end()), p.Keys.end());
  std::sort(p.Buttons.begin(), p.Buttons.end());
  p.Buttons.erase(std::unique(p.Buttons.begin(), p.Buttons.end()), p.Buttons.end());
  return p;
}

}  // namespace qs::platform
