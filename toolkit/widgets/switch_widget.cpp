/*
 * Builds a switch as a rounded button whose body flips the caller's bool on a click and draws an
 * absolutely positioned knob. The track colour and the knob's x are animated under fixed names, so
 * they ease toward the new state over the following frames. Role, checked state and disabled
 * dimming are applied after the body has run.
 */
#include "toolkit/widgets/switch_widget.h"

#include <algorithm>

#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

SwitchRef Switch(Frame& f, std::string_view key, bool& on, const SwitchOptions& o) {
  f.key(key);
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  // With the default height of 20, the knob is 16: its x is 2 when off and 36 - 2 - 16 = 18 when
  // on.
  const float inset = 2, knob = std::max(0.f, o.h - 2 * inset);
  bool changed = false;
  Ref ref = f.button({.w = o.w, .h = o.h, .radius = o.h / 2}, [&](Ref self) {
    // The flip happens before the colours are chosen, so the animation toward the new state starts
    // in the same frame.
    if (!o.disabled && self.clicked()) {
      on = !on;
      changed = true;
    }
    Color track = on ? o.onColor.value_or(wc.accent) : o.offColor.value_or(wc.strongFill);
    self.style().bg = self.animate("bg", track, Anim::timed(160));
    float x = self.animate("knob", on ? o.w - inset - knob : inset, Anim::spring(280, 0.08f));
    f.box({.w = knob,
           .h = knob,
           .absolute = true,
           .left = x,
           .top = inset,
           .bg = o.knobColor.value_or(Color::hex(0xffffff)),
           .radius = knob / 2,
           .shadow = {.dy = 1, .blur = 2, .color = Color::hexa(0x00000040)}});
  });
  ref.label(o.label);
  ref.role(Role::ToggleButton).checked(on);
  ref.cursor(Cursor::Pointer);
  if (o.disabled) {
    ref.disabled();
    ref.style().opacity *= 0.5f;
  }
  return SwitchRef(ref, changed);
}

}  // namespace qs::ui
