/*
 * Paints a laid-out element tree with cairo, depth first from element 0, where children are
 * indices into the same vector. Each element paints in this order: shadow, background, custom
 * painters, its own text, icon or image, then its children (clipped when asked), and finally its
 * border on top. The element's offset, scale and opacity group are each bracketed by cairo_save
 * and cairo_restore, so none of them reaches its siblings.
 */
#include "toolkit/paint/paint.h"

#include <algorithm>
#include <cmath>

#include "toolkit/paint/shapes.h"
#include "toolkit/text/text.h"
#include "toolkit/text/text_paint.h"

namespace qs::ui {

void Canvas::text(std::string_view s, Point at, float size, Color c, float anchor, int weight) const {
  if (s.empty() || c.transparent()) return;
  PaintText t(s, size, weight);
  // The anchor moves x back by a fraction of the measured width: 0 starts the text at `at`, 0.5
  // centres it there and 1 ends it there.
  t.draw(cr, {at.x - anchor * t.size().w, at.y}, c);
}

namespace {

void paintBorder(cairo_t* cr, const Element& el, const Radii& radii) {
  const Style& s = el.style;
  if (s.border.transparent()) return;
  float t = s.borderTop(), r = s.borderRight(), b = s.borderBottom(), l = s.borderLeft();
  if (t <= 0 && r <= 0 && b <= 0 && l <= 0) return;
  const Rect& o = el.rect;
  // The inner box is the outer box less each side's width. For example, 40x20 with only a 4-wide
  // bottom side gives an inner box of 40x16 at the same origin.
  Rect in{o.x + l, o.y + t, o.w - l - r, o.h - t - b};
  // The ring between the outer shape and the inner one, filled even-odd: works for equal and
  // single sides, with or without corner radii.
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  SetColor(cr, s.border);
  RoundedPath(cr, o, radii);
  if (!in.empty()) {
    // Each inner corner radius is the outer radius less the thicker of its two adjoining sides,
    // never below zero.
    Radii ir{std::max(0.f, radii.tl - std::max(t, l)), std::max(0.f, radii.tr - std::max(t, r)),
             std::max(0.f, radii.br - std::max(b, r)), std::max(0.f, radii.bl - std::max(b, l))};
    RoundedPath(cr, in, ir);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

struct TreePainter {
  cairo_t* cr;
  const std::vector<Element>& els;
  double now;
  bool* more;
  const Selection& sel;

  void paint(int i) {
    const Element& el = els[i];
    // A nearly invisible element skips its whole subtree as well.
    if (el.opacity <= 0.001f) return;
    // Only an element with neither width nor height is skipped, and Box elements are never skipped
    // here.
    if (el.rect.w <= 0 && el.rect.h <= 0 && el.kind != Kind::Box) return;
    const Style& s = el.style;
    cairo_save(cr);
    if (el.offsetY != 0) cairo_translate(cr, 0, el.offsetY);
    if (s.scale != 1) {
      Point c = el.rect.center();
      cairo_translate(cr, c.x, c.y);
      cairo_scale(cr, s.scale, s.scale);
      // Scales about the rect's centre: move the centre to the origin, scale, then move it back.
      cairo_translate(cr, -c.x, -c.y);
    }
    bool group = el.opacity < 0.999f;
    // Below full opacity, the element and its subtree paint into an offscreen group that is
    // composited once with the alpha, so overlapping parts do not show through each other.
    if (group) cairo_push_group(cr);
    Radii radii = radiiOf(s);
    PaintShadow(cr, el.rect, radii, s.shadow);
    FillRounded(cr, el.rect, radii, s.bg);
    for (const auto& p : el.painters) {
      cairo_save(cr);
      // Each painter gets its own save and restore, so any state it changes does not reach the
      // next painter or the element's content.
      p(Canvas{cr, el.rect, now, more});
      cairo_restore(cr);
    }
    switch (el.kind) {
      case Kind::Text:
      case Kind::Rich: {
        // A text far outside the clip (scrolled away) shows nothing but costs its whole layout.
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        constexpr double kSlack = 64;
        const Rect& r = el.rect;
        // The text is skipped when its rect lies more than 64 units beyond the clip extents on any
        // side.
        if (r.y > y2 + kSlack || r.y + r.h < y1 - kSlack || r.x > x2 + kSlack || r.x + r.w < x1 - kSlack)
          break;
        // Selection id 0 means no selection. Only the element with the matching id gets the
        // from..to range; every other element gets 0..0.
        bool selected = sel.id == el.id && sel.id != 0;
        DrawText(cr, el, selected ? sel.from : 0, selected ? sel.to : 0, sel.color);
        break;
      }
      case Kind::Icon:
        if (el.icon.valid()) el.icon.draw(cr, ContentBox(el), el.textColor);
        break;
      case Kind::Image:
        paintImage(el);
        break;
      default:
        break;
    }
    if (!el.children.empty()) {
      // Scroll elements always clip their children to their rounded rect.
      bool clip = s.clip || el.kind == Kind::Scroll;
      cairo_save(cr);
      if (clip) {
        RoundedPath(cr, el.rect, radii);
        cairo_clip(cr);
      }
      for (int c : el.children) paint(c);
      cairo_restore(cr);
    }
    // The border paints after the children, so child content cannot cover it.
    paintBorder(cr, el, radii);
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, el.opacity);
    }
    cairo_restore(cr);
  }

  void paintImage(const Element& el) {
    cairo_surface_t* src = el.bitmap.surface();
    if (!src || el.rect.empty()) return;
    double bw = el.bitmap.width(), bh = el.bitmap.height();
    if (bw <= 0 || bh <= 0) return;
    const Rect& r = el.rect;
    double sx = r.w / bw, sy = r.h / bh;
    if (el.fit == Fit::Crop) sx = sy = std::max(sx, sy);
    if (el.fit == Fit::Contain) sx = sy = std::min(sx, sy);
    // Centres the scaled bitmap. For example, Contain fitting a 2x1 bitmap into 40x40 gives sx =
    // sy = 20: the bitmap draws 40x20 with dy = r.y + 10.
    double dx = r.x + (r.w - bw * sx) / 2, dy = r.y + (r.h - bh * sy) / 2;
    cairo_save(cr);
    RoundedPath(cr, r, radiiOf(el.style));
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, el.bitmap.sourceFor(cr), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no fading edges
    cairo_paint(cr);
    cairo_restore(cr);
  }
};

}  // namespace

void PaintTree(cairo_t* cr, const std::vector<Element>& els, double nowMs, bool* more, const Selection& sel) {
  // An empty tree paints nothing; otherwise painting starts at index 0.
  if (els.empty()) return;
  TreePainter{cr, els, nowMs, more, sel}.paint(0);
}

}  // namespace qs::ui
