// Cairo painting of a laid-out element tree and the shape helpers painters share.
#pragma once

#include <cairo.h>

#include <vector>

#include "toolkit/element.h"

namespace qs::ui {

void SetColor(cairo_t* cr, Color c);
void RoundedPath(cairo_t* cr, const Rect& r, const Radii& radii);
void FillRounded(cairo_t* cr, const Rect& r, const Radii& radii, Color c);
// A soft shadow of a rounded rectangle (blur approximated by stacked translucent outlines).
void PaintShadow(cairo_t* cr, const Rect& r, const Radii& radii, const Shadow& s);

struct Selection {
  Id id = 0;
  int from = 0, to = 0;
  Color color;
};

// Paints elements[0] and its subtree. Painters may set *more to ask for another frame.
void PaintTree(cairo_t* cr, const std::vector<Element>& els, double nowMs, bool* more, const Selection& sel);

}  // namespace qs::ui
