/*
 * Wraps one Pango layout from NewLayout for painters that measure and draw text themselves; size
 * reads the laid-out extent and draw shows it, neither changing the layout.
 */
#include "toolkit/text/text_paint.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "toolkit/paint/shapes.h"
#include "toolkit/text/text.h"

namespace qs::ui {

PaintText::PaintText(std::string_view text, float size, int weight, float wrapW) {
  layout_ = NewLayout(text, size, weight);
  if (std::isfinite(wrapW)) {
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout_, int(std::floor(std::max(0.f, wrapW) * PANGO_SCALE)));
  }
}

PaintText::~PaintText() {
  g_object_unref(layout_);
}

Size PaintText::size() const {
  int w = 0, h = 0;
  pango_layout_get_size(layout_, &w, &h);
  return {std::ceil(float(w) / PANGO_SCALE), std::ceil(float(h) / PANGO_SCALE)};
}

void PaintText::draw(cairo_t* cr, Point at, Color c) const {
  // A fully transparent colour draws nothing; save and restore keep the source colour and current
  // point from reaching the caller.
  if (c.transparent()) return;
  cairo_save(cr);
  SetColor(cr, c);
  cairo_move_to(cr, at.x, at.y);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

}  // namespace qs::ui
