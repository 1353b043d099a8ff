// Cairo shapes that the painter, text selection and custom painters share: colours, rounded
// rectangles, shadows. UI thread only.
#pragma once

#include <cairo.h>

#include "toolkit/view/element.h"

namespace qs::ui {

void SetColor(cairo_t* cr, Color c);
void RoundedPath(cairo_t* cr, const Rect& r, const Radii& radii);
void FillRounded(cairo_t* cr, const Rect& r, const Radii& radii, Color c);
// A soft shadow of a rounded rectangle (blur approximated by stacked translucent outlines).
void PaintShadow(cairo_t* cr, const Rect& r, const Radii& radii, const Shadow& s);
// The pixels of a w x h rectangle with corners rounded by radius (device pixels): a pixel
// belongs when its centre lies inside. For windows cut to shape where nothing composites.
// The caller destroys the region.
cairo_region_t* RoundedRegion(int w, int h, double radius);

}  // namespace qs::ui
