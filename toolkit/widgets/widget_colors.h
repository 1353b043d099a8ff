// The colours a widget falls back to when its caller passes none: the plain system look of
// the light and the dark theme. Views pass their palette's colours instead.
#pragma once

#include "toolkit/view/theme.h"

namespace qs::ui {

struct WidgetColors {
  Color text, secondary, tertiary;
  Color fill;        // quiet backgrounds: tracks, badges
  Color strongFill;  // a selected sidebar item, an off switch
  Color hover;
  Color separator;
  Color accent;
  Color selection;  // selected text behind the glyphs
};

inline WidgetColors DefaultWidgetColors(const Theme& t) {
  if (t.dark)
    return {
        Color::hex(0xf2f2f7),      Color::hexa(0xebebf599), Color::hexa(0xebebf552), Color::hexa(0xffffff1a),
        Color::hexa(0xffffff29),   Color::hexa(0xffffff12), Color::hexa(0xffffff1f), t.accent,
        t.accent.alphaTimes(0.45f)};
  return {Color::hex(0x1d1d1f),     Color::hexa(0x3c3c439e), Color::hexa(0x3c3c4352), Color::hexa(0x0000000e),
          Color::hexa(0x0000001c),  Color::hexa(0x0000000a), Color::hexa(0x0000001a), t.accent,
          t.accent.alphaTimes(0.3f)};
}

}  // namespace qs::ui
