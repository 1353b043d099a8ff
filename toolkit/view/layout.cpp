/*
 * Computes a rectangle and a clip for every element of a flat tree whose root is element 0 and
 * whose children are indices into the same vector. Layout first reuses stored text layouts, then
 * builds a Layouter that places the root into the window and recurses downwards. Each child's size
 * comes from measure, which works bottom-up through content and is memoized by (element, width),
 * plus floorW for squeezing overflowing rows. Both memos live only for one Layout call. Scroll
 * areas keep their offset in the state store under the element id, and each layout clamps that
 * offset.
 */
#include "toolkit/view/layout.h"

#include <algorithm>
#include <cmath>

#include "toolkit/text/text.h"

namespace qs::ui {

namespace {

struct Layouter {
  // Placement writes rect, clip, contentH and scrollY straight into these elements.
  std::vector<Element>& els;
  StateStore& store;
  // A small per-frame memo of measurements by (element, width).
  std::vector<std::vector<std::pair<float, Size>>> memo;
  std::vector<float> floor;  // floorW by element, negative until computed

  // Both memos are sized to the element count so they can be indexed by element index; -1 marks a
  // floor not yet computed.
  Layouter(std::vector<Element>& e, StateStore& s) : els(e), store(s), memo(e.size()), floor(e.size(), -1) {}

  static float clampF(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
  // Absolute children are left out of every sum and distribution, and place puts them at
  // style.left/top from the parent's inner box.
  static bool flow(const Element& e) { return !e.style.absolute; }

  float padX(const Style& s) const { return s.padLeft() + s.padRight(); }
  float padY(const Style& s) const { return s.padTop() + s.padBottom(); }

  // Reuses a size only for the same width, or when both widths are infinite; any other width is
  // measured again and appended to the element's list.
  Size measure(int i, float availW) {
    for (const auto& [w, sz] : memo[i])
      if (w == availW || (std::isinf(w) && std::isinf(availW))) return sz;
    Size sz = measureUncached(i, availW);
    memo[i].emplace_back(availW, sz);
    return sz;
  }

  // The content box is the fixed width, or else the available width capped at maxW and raised to
  // minW, less horizontal padding. For example, availW 200, maxW 150 and padding 10 per side give
  // 130. Fixed w or h replace the content size. The final clamp lets minW win over maxW when they
  // conflict.
  Size measureUncached(int i, float availW) {
    Element& el = els[i];
    const Style& s = el.style;
    float limit = s.w >= 0 ? s.w : std::min(availW, s.maxW);
    limit = std::max(limit, s.minW);
    float innerW = std::max(0.f, limit - padX(s));
    Size c = content(i, innerW);
    float w = s.w >= 0 ? s.w : c.w + padX(s);
    float h = s.h >= 0 ? s.h : c.h + padY(s);
    // An image with one fixed side keeps the bitmap's aspect ratio: a 200x100 bitmap (ratio 0.5)
    // with w 80 gets h 40.
    if (el.kind == Kind::Image && el.bitmap.valid() && el.bitmap.width() > 0) {
      float ratio = float(el.bitmap.height()) / float(el.bitmap.width());
      if (s.w >= 0 && s.h < 0) h = s.w * ratio;
      if (s.h >= 0 && s.w < 0 && ratio > 0) w = s.h / ratio;
    }
    return {clampF(w, s.minW, s.maxW), clampF(h, s.minH, s.maxH)};
  }

  Size content(int i, float innerW) {
    Element& el = els[i];
    switch (el.kind) {
      case Kind::Text:
      case Kind::Rich:
        return MeasureText(el, innerW);
      case Kind::Icon:
        // An icon is a square the size of its font.
        return {el.fontSize, el.fontSize};
      case Kind::Image:
        return el.bitmap.valid() ? Size{float(el.bitmap.width()), float(el.bitmap.height())} : Size{};
      case Kind::Spacer:
        return {};
      default:
        break;
    }
    const Style& s = el.style;
    std::vector<int> kids;
    for (int c : el.children)
      if (flow(els[c])) kids.push_back(c);
    // Kids is non-empty past this point, so the size minus one below cannot wrap.
    if (kids.empty()) return {};
    float gaps = s.gap * float(kids.size() - 1);
    // A scroll area measures like a column whatever its axis: widest child, heights summed with
    // the gaps. For example, heights 10, 20 and 30 with gap 5 give 70.
    if (s.axis == Axis::Column || el.kind == Kind::Scroll) {
      Size out{0, gaps};
      for (int c : kids) {
        Size cs = measure(c, innerW);
        out.w = std::max(out.w, cs.w);
        out.h += cs.h;
      }
      return out;
    }
    if (s.wrap) {
      Size out;
      for (const auto& line : wrapLines(kids, innerW, s.gap)) {
        out.w = std::max(out.w, line.width);
        out.h += line.height;
      }
      // Lines are stacked with one gap between each pair, so a single line adds no gap.
      out.h += s.gap * float(std::max<size_t>(1, wrapLines(kids, innerW, s.gap).size()) - 1);
      return out;
    }
    // A row's height is each child measured at the width the row actually gives it, so text
    // squeezed narrower can come out taller.
    std::vector<float> widths = rowWidths(kids, innerW, s.gap);
    Size out{gaps, 0};
    for (size_t k = 0; k < kids.size(); ++k) {
      out.w += widths[k];
      out.h = std::max(out.h, measure(kids[k], widths[k]).h);
    }
    return out;
  }

  struct Line {
    std::vector<int> items;
    std::vector<Size> sizes;
    float width = 0, height = 0;
  };

  // Every child is measured at the full line width. A new line starts when the next child would
  // overflow by more than 0.01, but an empty line always takes its first child, even one wider
  // than the line. For example, width 100, gap 10 and 40-wide items: 40, then 90, then 140 > 100
  // starts a second line.
  std::vector<Line> wrapLines(const std::vector<int>& kids, float innerW, float gap) {
    std::vector<Line> lines;
    for (int c : kids) {
      Size cs = measure(c, innerW);
      if (lines.empty() || (!lines.back().items.empty() && lines.back().width + gap + cs.w > innerW + 0.01f))
        lines.emplace_back();
      Line& l = lines.back();
      l.width += (l.items.empty() ? 0 : gap) + cs.w;
      l.height = std::max(l.height, cs.h);
      l.items.push_back(c);
      l.sizes.push_back(cs);
    }
    return lines;
  }

  // Main-axis widths of a row's children: measured widths, then free space shared by grow,
  // or an overflow taken from the children that can shrink (down to their minimum width).
  std::vector<float> rowWidths(const std::vector<int>& kids, float innerW, float gap) {
    std::vector<float> w(kids.size());
    float sum = gap * float(kids.size() - 1), grow = 0;
    for (size_t k = 0; k < kids.size(); ++k) {
      w[k] = measure(kids[k], innerW).w;
      sum += w[k];
      grow += els[kids[k]].style.grow;
    }
    // With an unbounded width (measuring at kInf) there is no free space to share, so the measured
    // widths stand.
    if (!std::isfinite(innerW)) return w;
    float free = innerW - sum;
    if (free > 0 && grow > 0) {
      for (size_t k = 0; k < kids.size(); ++k) {
        const Style& cs = els[kids[k]].style;
        // Weights split the free space, and the cap at maxW can leave part of it unused. For
        // example, 300 wide, a fixed 60, two gaps of 10, and grows 1 and 3 share 220 as 55 and
        // 165.
        if (cs.grow > 0) w[k] = std::min(cs.maxW, w[k] + free * cs.grow / grow);
      }
    } else if (free < 0) {
      float room = 0;
      for (size_t k = 0; k < kids.size(); ++k) room += shrinkRoom(kids[k], w[k]);
      if (room > 0) {
        // Every child loses the same fraction of its room above its floor. An overflow of 30 over
        // rooms 40 and 20 takes half of each (20 and 10). When room is smaller than the overflow,
        // all children drop to their floors and the row still overflows.
        float take = std::min(1.f, -free / room);
        for (size_t k = 0; k < kids.size(); ++k) w[k] -= shrinkRoom(kids[k], w[k]) * take;
      }
    }
    return w;
  }

  float shrinkRoom(int c, float w) { return std::max(0.f, w - floorW(c)); }

  // The narrowest an element may be squeezed to in an overflowing row: a button keeps its
  // whole label, a box keeps what its own children cannot give up, and text may wrap or be
  // cut down to its minimum width. So the text beside a button gives way, never the button.
  float floorW(int c) {
    // The result is memoized, because nested boxes call floorW again for each level.
    if (floor[c] >= 0) return floor[c];
    const Element& el = els[c];
    const Style& s = el.style;
    float f = s.minW;
    if (s.w >= 0) {
      f = std::max(f, s.w);
    } else if (el.kind == Kind::Icon || el.kind == Kind::Button) {
      // The unconstrained width is the one at which a button's label fits whole.
      f = std::max(f, measure(c, kInf).w);
    } else if (el.kind == Kind::Box && !s.wrap) {
      std::vector<int> kids;
      for (int k : el.children)
        if (flow(els[k])) kids.push_back(k);
      float inner = 0;
      // A row's children sit side by side, so their floors add up with the gaps; a column needs
      // only its widest child's floor. Padding counts only when something inside has a floor.
      for (int k : kids) inner = s.axis == Axis::Row ? inner + floorW(k) : std::max(inner, floorW(k));
      if (s.axis == Axis::Row && !kids.empty()) inner += s.gap * float(kids.size() - 1);
      if (inner > 0) f = std::max(f, inner + padX(s));
    }
    floor[c] = std::min(f, s.maxW);
    return floor[c];
  }

  Align crossOf(const Element& parent, const Element& child) const {
    // The child's own alignment overrides the parent's items alignment.
    return child.style.self.value_or(parent.style.items);
  }

  float crossPos(Align a, float start, float avail, float size) const {
    switch (a) {
      case Align::Center:
        // When the child is larger than the space, centring gives it a negative offset.
        return start + (avail - size) / 2;
      case Align::End:
        return start + avail - size;
      default:
        return start;
    }
  }

  // Start offset and extra gap for the main-axis justification of free space.
  std::pair<float, float> justify(Align a, float free, size_t n) const {
    // Returns (start offset, extra gap). Overflow or exact fit justifies nothing. For Spread, free
    // 40 among 3 items puts 20 extra between each pair and nothing at the ends.
    if (free <= 0) return {0, 0};
    switch (a) {
      case Align::Center:
        return {free / 2, 0};
      case Align::End:
        return {free, 0};
      case Align::Spread:
        return {0, n > 1 ? free / float(n - 1) : 0};
      default:
        return {0, 0};
    }
  }

  void place(int i, Rect r, Rect clip) {
    Element& el = els[i];
    const Style& s = el.style;
    el.rect = r;
    el.clip = clip;
    Rect inner{r.x + s.padLeft(), r.y + s.padTop(), std::max(0.f, r.w - padX(s)),
               std::max(0.f, r.h - padY(s))};
    // Only a clipping box or a scroll area narrows its children's clip to its own rectangle;
    // otherwise the inherited clip passes down.
    Rect childClip = (s.clip || el.kind == Kind::Scroll) ? clip.intersect(r) : clip;
    std::vector<int> kids;
    for (int c : el.children) {
      if (flow(els[c])) {
        kids.push_back(c);
      } else {
        Size cs = measure(c, inner.w);
        // Absolute children are measured at the inner width and set at left/top from the inner
        // origin. For example, padding 10 with left 100 and top 50 lands at 110, 60.
        place(c, {inner.x + els[c].style.left, inner.y + els[c].style.top, cs.w, cs.h}, childClip);
      }
    }
    if (kids.empty()) return;
    if (el.kind == Kind::Scroll) {
      float contentH = s.gap * float(kids.size() - 1);
      for (int c : kids) contentH += measure(c, inner.w).h;
      auto& st = store.get<ScrollState>(el.id, "scroll");
      // The offset is clamped on every layout, so content that shrinks pulls the scroll back. For
      // example, content 500 in a 200 viewport gives max 300, and a stored offset of 400 becomes
      // 300.
      st.max = std::max(0.f, contentH - inner.h);
      st.offset = std::clamp(st.offset, 0.f, st.max);
      el.contentH = contentH;
      el.scrollY = st.offset;
      // Content is shifted up by the offset and is at least as tall as the viewport, so short
      // content still fills it.
      Rect content{inner.x, inner.y - st.offset, inner.w, std::max(inner.h, contentH)};
      placeColumn(el, kids, content, childClip);
      return;
    }
    if (s.axis == Axis::Column) {
      placeColumn(el, kids, inner, childClip);
    } else if (s.wrap) {
      placeWrap(el, kids, inner, childClip);
    } else {
      placeRow(el, kids, inner, childClip);
    }
  }

  float crossSize(const Element& parent, const Element& child, float avail, float measured) {
    if (crossOf(parent, child) != Align::Stretch)
      return std::min(measured, std::max(avail, child.style.minW));
    return measured;
  }

  void placeColumn(Element& el, const std::vector<int>& kids, Rect inner, Rect clip) {
    const Style& s = el.style;
    std::vector<Size> sz(kids.size());
    float used = s.gap * float(kids.size() - 1), grow = 0;
    for (size_t k = 0; k < kids.size(); ++k) {
      Element& c = els[kids[k]];
      // A stretched child (Stretch alignment, no fixed width, not an icon) takes the inner width
      // clamped to its min/max and is measured at that width; others keep their natural width.
      bool stretch = crossOf(el, c) == Align::Stretch && c.style.w < 0 && c.kind != Kind::Icon;
      if (stretch) {
        float w = clampF(inner.w, c.style.minW, c.style.maxW);
        sz[k] = {w, measure(kids[k], w).h};
      } else {
        sz[k] = measure(kids[k], inner.w);
      }
      used += sz[k].h;
      grow += c.style.grow;
    }
    float free = inner.h - used;
    if (free > 0 && grow > 0) {
      for (size_t k = 0; k < kids.size(); ++k) {
        const Style& cs = els[kids[k]].style;
        if (cs.grow > 0) sz[k].h = std::min(cs.maxH, sz[k].h + free * cs.grow / grow);
      }
      // Growing used all the free height, so justification below has nothing left to move.
      free = 0;
    } else if (free < 0) {
      // An overflowing column takes the excess from its growing children (down to their
      // minimum), so that a growing scroll area keeps to the window and scrolls.
      float room = 0;
      for (size_t k = 0; k < kids.size(); ++k) {
        const Style& cs = els[kids[k]].style;
        if (cs.grow > 0) room += std::max(0.f, sz[k].h - cs.minH);
      }
      if (room > 0) {
        float take = std::min(1.f, -free / room);
        for (size_t k = 0; k < kids.size(); ++k) {
          const Style& cs = els[kids[k]].style;
          if (cs.grow > 0) sz[k].h -= std::max(0.f, sz[k].h - cs.minH) * take;
        }
        // What stays negative is the overflow the growing children could not absorb.
        free = std::min(0.f, free + room);
      }
    }
    // A negative remainder makes justify return zero, so an overflowing column starts at the top.
    auto [y0, extra] = justify(s.justify, free, kids.size());
    float y = inner.y + y0;
    for (size_t k = 0; k < kids.size(); ++k) {
      const Element& c = els[kids[k]];
      float x = crossPos(crossOf(el, c), inner.x, inner.w, sz[k].w);
      place(kids[k], {x, y, sz[k].w, sz[k].h}, clip);
      y += sz[k].h + s.gap + extra;
    }
  }

  void placeRow(Element& el, const std::vector<int>& kids, Rect inner, Rect clip) {
    const Style& s = el.style;
    // Rows share width through rowWidths, the same function content used, so the measured size and
    // the placed size agree.
    std::vector<float> w = rowWidths(kids, inner.w, s.gap);
    float used = s.gap * float(kids.size() - 1);
    for (float v : w) used += v;
    auto [x0, extra] = justify(s.justify, inner.w - used, kids.size());
    float x = inner.x + x0;
    for (size_t k = 0; k < kids.size(); ++k) {
      Element& c = els[kids[k]];
      float h = measure(kids[k], w[k]).h;
      Align a = crossOf(el, c);
      // Only stretched children take the full inner height; the rest are aligned within it at
      // their measured height.
      if (a == Align::Stretch && c.style.h < 0 && c.kind != Kind::Icon)
        h = clampF(inner.h, c.style.minH, c.style.maxH);
      place(kids[k], {x, crossPos(a, inner.y, inner.h, h), w[k], h}, clip);
      x += w[k] + s.gap + extra;
    }
  }

  void placeWrap(Element& el, const std::vector<int>& kids, Rect inner, Rect clip) {
    const Style& s = el.style;
    float y = inner.y;
    for (const Line& line : wrapLines(kids, inner.w, s.gap)) {
      // Each line is justified on its own, using its own leftover width.
      auto [x0, extra] = justify(s.justify, inner.w - line.width, line.items.size());
      float x = inner.x + x0;
      for (size_t k = 0; k < line.items.size(); ++k) {
        const Element& c = els[line.items[k]];
        Align a = crossOf(el, c);
        bool stretch = a == Align::Stretch && c.style.h < 0 && c.kind != Kind::Icon;
        float h = stretch ? line.height : line.sizes[k].h;
        // An item wider than the box is cut to the box width here; its line was still started for
        // it.
        float w = std::min(line.sizes[k].w, inner.w);
        place(line.items[k], {x, crossPos(a, y, line.height, h), w, h}, clip);
        x += w + s.gap + extra;
      }
      // Lines are stacked one gap apart: 15-high lines with gap 10 put the second line at 25.
      y += line.height + s.gap;
    }
  }
};

}  // namespace

void Layout(std::vector<Element>& els, Rect window, StateStore& store) {
  // An empty tree has no root to place.
  if (els.empty()) return;
  // Text layouts are reused before any measuring, so MeasureText can use them.
  for (Element& el : els) ReuseTextLayout(el, store);
  Layouter l(els, store);
  // The root gets the whole window as both its rectangle and its clip.
  l.place(0, window, window);
}

}  // namespace qs::ui
