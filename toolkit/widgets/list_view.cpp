/*
 * Implements a scrolling list bound to the caller's selection index. List clamps that index, and
 * while the list is focused it turns each unhandled key with no modifiers into a new index through
 * ListKeyTarget before any row is built, so the same frame already draws the move. With a fixed
 * row height only rows near the scroll offset are built, spacer boxes take the place of the rest,
 * and scrolling is done by arithmetic. Otherwise scrolling and page sizes use bounds from the last
 * layout. Clicks select and focus the list, and the returned ListRef says whether the selection
 * moved.
 */
#include "toolkit/widgets/list_view.h"

#include <algorithm>

#include "toolkit/view/layout.h"
#include "toolkit/view/view.h"
#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

std::optional<int> ListKeyTarget(Key key, int selected, int count, int page) {
  // With no rows there is no index to move to, so every key is left unhandled.
  if (count <= 0) return std::nullopt;
  int last = count - 1;
  page = std::max(1, page);
  switch (key) {
    case keys::Up:
      // From no selection (-1) Up goes to the first row; a stale index is clamped, so Up from 9
      // among 5 rows gives 4.
      return selected < 0 ? 0 : std::clamp(selected - 1, 0, last);
    case keys::Down:
      return std::clamp(selected + 1, 0, last);
    case keys::Home:
      return 0;
    case keys::End:
      return last;
    case keys::PageUp:
      return std::clamp(selected - page, 0, last);
    case keys::PageDown:
      // max with 0 makes PageDown from -1 count from row 0: a page of 3 among 5 rows gives 3.
      return std::clamp(std::max(selected, 0) + page, 0, last);
    default:
      return std::nullopt;
  }
}

namespace {

// Height of the list's first row in the last layout (0 before there is one).
float firstRowHeight(Frame& f, Id list) {
  const auto& els = f.view().elements();
  for (const Element& e : els)
    if (e.id == list) return e.children.empty() ? 0 : els[size_t(e.children[0])].rect.h;
  return 0;
}

}  // namespace

ListRef List(Frame& f, std::string_view key, int& selected, const std::vector<ListItem>& items,
             const ListRowFn& row, const ListOptions& o) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  const int count = int(items.size());
  // Clamping here keeps every items[] index below valid after the items shrink; an empty list
  // forces -1.
  selected = count == 0 ? -1 : std::clamp(selected, -1, count - 1);
  bool changed = false;
  f.key(key);
  Ref list = f.scroll(o.style, [&] {
    Ref self = f.current();
    self.role(Role::List);
    // Keys first, so that this frame already shows the new selection.
    bool keyMoved = false;
    if (self.focused()) {
      for (auto& k : f.keys()) {
        // Keys with a modifier, or already taken by another widget, are passed over and stay
        // unhandled.
        if (k.handled || (k.mods & (kShift | kCtrl | kAlt | kSuper)) != 0) continue;
        int page = 1;
        if (k.key == keys::PageUp || k.key == keys::PageDown) {
          float rowH = o.rowHeight > 0 ? o.rowHeight : firstRowHeight(f, self.id());
          // A page is the number of whole rows that fit: a height of 200 with rows of 24 and a gap
          // of 1 gives int(200/25) = 8.
          if (rowH > 0) page = int(self.bounds().h / (rowH + o.style.gap));
        }
        auto to = ListKeyTarget(k.key, selected, count, page);
        if (!to) continue;
        k.handled = true;
        if (*to != selected) {
          selected = *to;
          changed = keyMoved = true;
        }
      }
    }
    auto& sc = f.view().store().get<ScrollState>(self.id(), "scroll");
    const Rect vb = self.bounds();
    // With a fixed row height only the rows in view (and one screen around them) are built;
    // spacers stand in for the rest.
    int first = 0, last = count;
    const float pitch = o.rowHeight + o.style.gap;
    if (o.rowHeight > 0) {
      if (keyMoved && selected >= 0 && !vb.empty()) {
        // A row's top is selected * pitch; the offset moves just enough that the row sits inside
        // the height left after padding.
        float top = float(selected) * pitch, view = vb.h - o.style.padTop() - o.style.padBottom();
        if (top < sc.offset)
          sc.offset = top;
        else if (top + o.rowHeight > sc.offset + view)
          sc.offset = top + o.rowHeight - view;
      }
      float viewH = vb.empty() ? f.windowSize().h : vb.h;
      // One screen is built above and below the view: offset 500, view 200 and pitch 25 give first
      // = 12 and last = int(900/25)+1 = 37.
      first = std::clamp(int((sc.offset - viewH) / pitch), 0, count);
      last = std::clamp(int((sc.offset + 2 * viewH) / pitch) + 1, first, count);
      // The spacer plus the gap after it spans exactly first * pitch, so the rows sit where they
      // would with every row built.
      if (first > 0) f.box({.h = float(first) * pitch - o.style.gap});
    }
    std::vector<Ref> rows;
    rows.reserve(size_t(last - first));
    for (int i = first; i < last; ++i) {
      f.key(items[size_t(i)].key);
      Style rs{.radius = o.rowRadius};
      if (o.rowHeight > 0) rs.h = o.rowHeight;
      Ref r = f.button(rs, [&] { row(i, i == selected); });
      r.label(items[size_t(i)].label);
      r.role(Role::ListItem).selected(i == selected);
      if (r.clicked()) {
        // The rows above were built with the old selection: the next frame shows it.
        if (selected != i) changed = true;
        selected = i;
        self.focus();
        f.requestFrame();
      }
      rows.push_back(r);
    }
    if (last < count) f.box({.h = float(count - last) * pitch - o.style.gap});
    for (int i = first; i < last; ++i) {
      const Ref& r = rows[size_t(i - first)];
      Color bg = i == selected ? o.selectedBg.value_or(wc.accent)
                 : r.hovered() ? o.hoverBg.value_or(wc.hover)
                               : kTransparent;
      // The selected row takes its colour at once; the other rows fade over 120 ms.
      r.style().bg = i == selected ? bg : r.animate("bg", bg, Anim::timed(120));
    }
    if (keyMoved && selected >= 0 && o.rowHeight <= 0) {
      // Scroll the newly selected row into view (bounds of the last layout).
      Rect rb = rows[size_t(selected)].bounds();
      float top = vb.y + o.style.padTop(), bottom = vb.bottom() - o.style.padBottom();
      if (!rb.empty() && !vb.empty()) {
        if (rb.y < top)
          sc.offset -= top - rb.y;
        else if (rb.bottom() > bottom)
          sc.offset += rb.bottom() - bottom;
      }
    }
  });
  // Pressing anywhere on the list focuses it, so the keys work in later frames.
  if (list.pressed()) list.focus();
  return ListRef(list, changed);
}

}  // namespace qs::ui
