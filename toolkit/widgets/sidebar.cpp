/*
 * Builds a scrolling sidebar in which each section becomes a column with an optional heading and
 * one button row per item. The row whose id equals the bound string is marked selected. A click on
 * any other row writes that row's id back and requests a frame, and SidebarRef reports that this
 * happened.
 */
#include "toolkit/widgets/sidebar.h"

#include "toolkit/widgets/badge.h"
#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

SidebarRef Sidebar(Frame& f, std::string_view key, std::string& selected,
                   const std::vector<SidebarSection>& sections, const SidebarOptions& o) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  Style col = o.style;
  // The default padding of 10 applies only where the style sets no padding of its own.
  if (col.padX < 0 && col.pad < 0) col.padX = 10;
  if (col.padB < 0 && col.padY < 0 && col.pad < 0) col.padB = 10;
  bool changed = false;
  f.key(key);
  Ref ref = f.scroll(col, [&] {
    for (size_t i = 0; i < sections.size(); ++i) {
      const SidebarSection& sec = sections[i];
      // Each section is keyed by its index.
      f.key("section-", (long long)i);
      f.column({.gap = 1}, [&] {
        if (!sec.title.empty())
          f.text(sec.title, {.padT = 10,
                             .padB = 4,
                             .padL = 8,
                             .size = 11,
                             .weight = 600,
                             .color = o.titleColor.value_or(wc.tertiary),
                             .lines = 1});
        for (const auto& item : sec.items) {
          f.key(item.id);
          bool sel = item.id == selected;
          Ref r = f.button(
              {.axis = Axis::Row, .padX = 8, .gap = 8, .h = 28, .items = Align::Center, .radius = 6}, [&] {
                if (item.icon.valid())
                  f.icon(item.icon, {.size = 15, .color = o.iconColor.value_or(wc.accent)});
                f.text(item.label, {.minW = 0, .grow = 1, .size = 13, .lines = 1});
                if (item.badge >= 1)
                  Badge(f, std::to_string(item.badge), {.bg = o.badgeBg, .color = o.badgeColor});
              });
          r.label(item.label).cursor(Cursor::Default);
          r.role(Role::ListItem).selected(sel);
          // A click on the item that is already selected changes nothing.
          if (r.clicked() && !sel) {
            selected = item.id;
            changed = true;
            // The rows were built with the old selection, so the next frame is needed to show the
            // new one.
            f.requestFrame();
          }
          Color bg = sel           ? o.selectedBg.value_or(wc.strongFill)
                     : r.hovered() ? o.hoverBg.value_or(wc.hover)
                                   : kTransparent;
          // Every row's background fades over 120 ms, including the selected row's.
          r.style().bg = r.animate("bg", bg, Anim::timed(120));
        }
      });
    }
  });
  return SidebarRef(ref, changed);
}

}  // namespace qs::ui
