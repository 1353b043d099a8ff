#include "toolkit/split_view.h"

#include <algorithm>

#include "toolkit/widget_colors.h"

namespace qs::ui {

float ClampSplit(float position, float total, float divider, float minFirst, float minSecond) {
  float hi = std::max(minFirst, total - divider - minSecond);
  return std::clamp(position, minFirst, hi);
}

SplitRef SplitView(Frame& f, const SplitOptions& o, const Body& first, const Body& second) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  constexpr float kGrab = 3;
  Style row = o.style;
  row.axis = Axis::Row;
  row.items = Align::Stretch;
  bool dragging = false;
  Ref ref = f.box(row, [&] {
    Ref self = f.current();
    auto& st = self.state<SplitState>("split");
    float& pos = o.position ? *o.position : st.position;
    if (pos < 0) pos = o.initial;
    const Rect prev = self.bounds();
    const float total = prev.w - row.padLeft() - row.padRight();

    // The grab area is the last child, so it lies above both panes; its press is from the
    // last frame, so its drag is read before the panes are laid out with the new width.
    f.key("divider-grab");
    Ref grab = f.button({.w = o.divider + 2 * kGrab,
                         .h = std::max(0.f, prev.h - row.padTop() - row.padBottom()),
                         .absolute = true,
                         .left = pos - kGrab});
    grab.cursor(Cursor::ResizeH);
    if (grab.pressed()) {
      if (!st.dragging) st.dragFrom = pos;
      st.dragging = true;
      pos = st.dragFrom + grab.dragDelta().x;
    } else {
      st.dragging = false;
    }
    dragging = st.dragging;
    if (total > 0) pos = ClampSplit(pos, total, o.divider, o.minFirst, o.minSecond);
    grab.style().left = pos - kGrab;

    f.key("pane-first");
    f.box({.w = pos, .minW = pos, .clip = true}, first);
    f.key("divider");
    f.box({.w = o.divider, .minW = o.divider, .bg = o.dividerColor.value_or(wc.separator)});
    f.key("pane-second");
    f.box({.minW = 0, .grow = 1, .clip = true}, second);
  });
  // Keep the grab area above the panes: move it to the end of the row's children.
  auto& kids = ref.element().children;
  if (!kids.empty()) std::rotate(kids.begin(), kids.begin() + 1, kids.end());
  return SplitRef(ref, dragging);
}

}  // namespace qs::ui
