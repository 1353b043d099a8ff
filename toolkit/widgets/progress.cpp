/*
 * Draws a stepping spinner and a progress bar. Spinner picks the brightest spoke from the frame
 * clock and asks for a redraw at the next 80 ms step. ProgressBar builds a clipped, rounded track
 * and paints the part that ProgressFill computes. That part is either a clamped fraction or, with
 * no value, an eased segment that sweeps across while the bar keeps requesting frames.
 */
#include "toolkit/widgets/progress.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/paint/paint.h"
#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

namespace {
constexpr int kSpokes = 12;
constexpr double kSpokeMs = 80;    // one step of the spinner
constexpr double kSweepMs = 1400;  // one pass of the indeterminate segment
constexpr float kSegment = 0.3f;   // its share of the track
}  // namespace

Ref Spinner(Frame& f, float size, std::optional<Color> color) {
  const Color c = color.value_or(DefaultWidgetColors(f.theme()).secondary);
  // At now = 250 ms, 250/80 = 3.125, so spoke 3 is the brightest.
  const int step = int(std::fmod(f.now() / kSpokeMs, kSpokes));
  // The redraw waits only until the next step: at 250 ms that is 80 - 10 = 70 ms.
  f.redrawAfter(kSpokeMs - std::fmod(f.now(), kSpokeMs));
  Ref r = f.box({.w = size, .h = size});
  r.paint([c, step](const Canvas& cv) {
    Point o = cv.bounds.center();
    float radius = std::min(cv.bounds.w, cv.bounds.h) / 2;
    float width = std::max(1.f, radius * 0.22f);
    cairo_set_line_cap(cv.cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < kSpokes; ++i) {
      // The spoke at the step is the brightest; those behind it fade.
      int age = (step - i + kSpokes) % kSpokes;
      // Age 0 is fully opaque and age 11 has an alpha of 0.25.
      float alpha = 1.f - 0.75f * float(age) / float(kSpokes - 1);
      // Subtracting pi/2 makes spoke 0 point straight up.
      double a = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
      Point p0{o.x + float(std::cos(a)) * radius * 0.45f, o.y + float(std::sin(a)) * radius * 0.45f};
      Point p1{o.x + float(std::cos(a)) * (radius - width / 2),
               o.y + float(std::sin(a)) * (radius - width / 2)};
      cv.line(p0, p1, width, c.alphaTimes(alpha));
    }
  });
  return r;
}

Rect ProgressFill(const Rect& track, std::optional<float> value, double nowMs) {
  if (value) {
    float v = std::isnan(*value) ? 0.f : std::clamp(*value, 0.f, 1.f);
    return {track.x, track.y, track.w * v, track.h};
  }
  float seg = track.w * kSegment;
  // t is the position within one pass, in [0, 1); negative times count as 0.
  float t = float(std::fmod(std::max(0.0, nowMs), kSweepMs) / kSweepMs);
  float e = t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);  // ease in and out
  // At e = 0 the segment lies just left of the track and at e = 1 at its right end. With x 10,
  // width 100 and segment 30, t = 0.5 gives x = 10 - 30 + 130 * 0.5 = 45.
  float x = track.x - seg + (track.w + seg) * e;
  return Rect{x, track.y, seg, track.h}.intersect(track);
}

Ref ProgressBar(Frame& f, std::optional<float> value, const ProgressOptions& o) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  Style s = o.style;
  // A height below 0 gets 6.
  if (s.h < 0) s.h = 6;
  s.radius = s.h / 2;
  if (s.bg.transparent()) s.bg = o.track.value_or(wc.fill);
  s.clip = true;
  Ref r = f.box(s);
  // An indeterminate bar reports its value as -1.
  r.role(Role::ProgressBar).value(value ? std::clamp(*value, 0.f, 1.f) : -1.f);
  if (!value) f.requestFrame();
  const Color fill = o.fill.value_or(wc.accent);
  r.paint([value, fill](const Canvas& c) {
    Rect bar = ProgressFill(c.bounds, value, c.nowMs);
    if (!value) c.requestFrame();
    // A fill with no width, such as value 0, paints nothing.
    if (bar.w <= 0) return;
    RoundedPath(c.cr, c.bounds, {c.bounds.h / 2, c.bounds.h / 2, c.bounds.h / 2, c.bounds.h / 2});
    cairo_clip(c.cr);
    c.fillRect(bar, std::min(bar.h, bar.w) / 2, fill);
  });
  return r;
}

}  // namespace qs::ui
