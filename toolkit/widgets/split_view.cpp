/*
 * Lays out a row holding two panes with a fixed-width divider line between them, plus an
 * absolutely placed grab button over the divider. The first pane's width lives either in the
 * caller's float or in the per-identity SplitState, and is clamped so both minimum widths hold.
 * While the grab is pressed, the width is the value recorded at the press plus the pointer's drag
 * delta. The result is written back into the first pane's and the grab's styles within the same
 * frame.
 */
#include "toolkit/widgets/split_view.h"

#include <algorithm>

#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

// Example with divider 1 and minimums 160 and 240: for total 800, hi is 559. For total 300, hi
// would be 59, so std::max raises it to 160 and the result is always 160. That keeps lo <= hi,
// which std::clamp requires.
float ClampSplit(float position, float total, float divider, float minFirst, float minSecond) {
  float hi = std::max(minFirst, total - divider - minSecond);
  return std::clamp(position, minFirst, hi);
}

SplitRef SplitView(Frame& f, std::string_view key, const SplitOptions& o, const Body& first,
                   const Body& second) {
  f.key(key);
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
    // A negative width means it has not been set yet (SplitState starts at -1), so the first build
    // takes the initial width.
    if (pos < 0) pos = o.initial;
    const Rect prev = self.bounds();
    // The width comes from the previous frame's bounds; while those are still empty, total is not
    // positive and clamping is skipped.
    const float total = prev.w - row.padLeft() - row.padRight();
    if (total > 0) pos = ClampSplit(pos, total, o.divider, o.minFirst, o.minSecond);

    f.key("pane-first");
    Ref firstPane = f.box({.w = pos, .minW = pos, .clip = true}, first);
    f.key("divider");
    Ref line = f.box({.w = o.divider, .minW = o.divider, .bg = o.dividerColor.value_or(wc.separator)});
    f.key("pane-second");
    f.box({.minW = 0, .grow = 1, .clip = true}, second);
    // The grab area comes last, so that it lies above both panes.
    f.key("divider-grab");
    Ref grab = f.button({.w = o.divider + 2 * kGrab,
                         .h = std::max(0.f, prev.h - row.padTop() - row.padBottom()),
                         .absolute = true});
    grab.cursor(Cursor::ResizeH);
    line.cursor(Cursor::ResizeH);
    if (grab.pressed()) {
      // dragFrom is recorded only on the first pressed frame, so each frame applies the whole drag
      // delta to the width at the press instead of adding it up.
      if (!st.dragging) st.dragFrom = pos;
      st.dragging = true;
      pos = st.dragFrom + grab.dragDelta().x;
      if (total > 0) pos = ClampSplit(pos, total, o.divider, o.minFirst, o.minSecond);
    } else {
      st.dragging = false;
    }
    dragging = st.dragging;
    // The drag moves the panes in this frame already.
    firstPane.style().w = firstPane.style().minW = pos;
    grab.style().left = pos - kGrab;
  });
  return SplitRef(ref, dragging);
}

}  // namespace qs::ui
