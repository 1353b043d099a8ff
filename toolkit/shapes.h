// Cairo shapes that the painter, text selection and custom painters share: colours, rounded
// rectangles, shadows. UI thread only.
#pragma once

#include <cairo.h>

#include "toolkit/element.h"

namespace qs::ui {

void SetColor(cairo_t* cr, Color c);
void RoundedPath(cairo_t* cr, const Rect& r, const Radii& radii);
void FillRounded(cairo_t* cr, const Rect& r, const Radii& radii, Color c);
// A soft shadow of a rounded rectangle (blur approximated by stacked translucent outlines).
void PaintShadow(cairo_t* cr, const Rect& r, const Radii& radii, const Shadow& s);

}  // namespace qs::ui
