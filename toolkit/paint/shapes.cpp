/*
 * Cairo helpers shared by painters: setting a colour, rounded-rectangle paths with per-corner
 * radii, fills, a soft shadow built from stacked fills, Canvas drawing primitives, and an integer
 * pixel region shaped like a rounded rectangle. The fill and stroke helpers build a path and then
 * consume it with cairo_fill or cairo_stroke.
 */
#include "toolkit/paint/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qs::ui {

void SetColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void RoundedPath(cairo_t* cr, const Rect& r, const Radii& rad) {
  // Radii are clamped to half the shorter side so opposite arcs never overlap. For example, a
  // 40x20 rect with radius 15 uses 10.
  double lim = std::min(r.w, r.h) / 2.0;
  auto cl = [lim](float v) { return std::clamp(double(v), 0.0, lim); };
  double tl = cl(rad.tl), tr = cl(rad.tr), br = cl(rad.br), bl = cl(rad.bl);
  const double pi = std::numbers::pi;
  double x = r.x, y = r.y, w = r.w, h = r.h;
  // A new sub-path keeps the first arc from joining the previous point. The four arcs run
  // clockwise from the top-right corner, and a zero radius reduces a corner to its point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - tr, y + tr, tr, -pi / 2, 0);
  cairo_arc(cr, x + w - br, y + h - br, br, 0, pi / 2);
  cairo_arc(cr, x + bl, y + h - bl, bl, pi / 2, pi);
  cairo_arc(cr, x + tl, y + tl, tl, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void FillRounded(cairo_t* cr, const Rect& r, const Radii& radii, Color c) {
  if (c.transparent() || r.empty()) return;
  SetColor(cr, c);
  RoundedPath(cr, r, radii);
  cairo_fill(cr);
}

void PaintShadow(cairo_t* cr, const Rect& r, const Radii& radii, const Shadow& s) {
  if (s.color.transparent()) return;
  Rect base{r.x + s.dx - s.spread, r.y + s.dy - s.spread, r.w + 2 * s.spread, r.h + 2 * s.spread};
  int steps = std::max(1, int(std::ceil(s.blur)));
  if (s.blur <= 0) {
    FillRounded(cr, base, radii, s.color);
    return;
  }
  // Stacked outlines from blur/2 outside to blur/2 inside: each adds an equal share of the
  // alpha, which approximates a Gaussian edge well at the small radii views use.
  float share = 1.f / float(steps);
  for (int i = 0; i < steps; ++i) {
    // Grow runs from blur/2 down to -blur/2. With blur 6 there are six fills, each with 1/6 of the
    // alpha, grown by 2.5, 1.5, 0.5, -0.5, -1.5 and -2.5, so the centre gets every layer and the
    // rim gets only the outer ones.
    float grow = s.blur / 2 - s.blur * (float(i) + 0.5f) / float(steps);
    Rect g = base.grown(grow);
    Radii rr{std::max(0.f, radii.tl + grow), std::max(0.f, radii.tr + grow), std::max(0.f, radii.br + grow),
             std::max(0.f, radii.bl + grow)};
    FillRounded(cr, g, rr, s.color.alphaTimes(share));
  }
}

void Canvas::fillRect(const Rect& r, float radius, Color c) const {
  FillRounded(cr, r, {radius, radius, radius, radius}, c);
}

void Canvas::strokeRect(const Rect& r, float radius, float width, Color c) const {
  if (c.transparent()) return;
  SetColor(cr, c);
  cairo_set_line_width(cr, width);
  float h = width / 2;
  // The path is inset by half the line width so the stroke stays inside r. The radii shrink by the
  // same amount, and RoundedPath clamps any negative result to 0.
  RoundedPath(cr, {r.x + h, r.y + h, r.w - width, r.h - width},
              {radius - h, radius - h, radius - h, radius - h});
  cairo_stroke(cr);
}

void Canvas::line(Point a, Point b, float width, Color c) const {
  SetColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
}

cairo_region_t* RoundedRegion(int w, int h, double radius) {
  cairo_region_t* region = cairo_region_create();
  if (w <= 0 || h <= 0) return region;
  const double r = std::clamp(radius, 0.0, std::min(w, h) / 2.0);
  const int band = int(std::ceil(r));
  // The middle block covers every row between the top and bottom bands of ceil(r) rows. The corner
  // rows are added one at a time below.
  cairo_rectangle_int_t middle{0, band, w, std::max(0, h - 2 * band)};
  cairo_region_union_rectangle(region, &middle);
  for (int y = 0; y < std::min(band, h); ++y) {
    // Distance of this row's centre from the corner circles' centres, above them.
    const double dy = r - (y + 0.5);
    // The inset is how far the corner circle lies from the edge in this row. For example, r = 10
    // and y = 0 give dy = 9.5, sqrt(100 - 90.25) ≈ 3.12, dx ≈ 6.88 and an inset of 7.
    const double dx = dy > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0;
    const int inset = int(std::lround(dx));
    // Rows whose insets meet in the middle are left out.
    if (w - 2 * inset <= 0) continue;
    cairo_rectangle_int_t top{inset, y, w - 2 * inset, 1}, bottom{inset, h - 1 - y, w - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  return region;
}

}  // namespace qs::ui
