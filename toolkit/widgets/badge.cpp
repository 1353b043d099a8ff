/*
 * Builds a badge as one padded row around a single line of text, in the theme's fill and secondary
 * colours unless the options give their own.
 */
#include "toolkit/widgets/badge.h"

#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

Ref Badge(Frame& f, std::string_view text, const BadgeOptions& o) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  // minW equals h and the radius is h/2, so one short character gives a circle: size 11 makes it
  // 16 wide with radius 8.
  float h = o.size + 5;
  return f.row({.padX = 6,
                .padY = 1,
                .minW = h,
                .justify = Align::Center,
                .items = Align::Center,
                .bg = o.bg.value_or(wc.fill),
                .radius = h / 2,
                .size = o.size,
                .weight = o.weight,
                .color = o.color.value_or(wc.secondary)},
               [&] { f.text(text, {.lines = 1}); });
}

}  // namespace qs::ui
