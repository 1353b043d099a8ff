// Cairo painting of a laid-out element tree. The shape helpers painters share come with it.
#pragma once

#include <cairo.h>

#include <vector>

#include "toolkit/paint/shapes.h"
#include "toolkit/view/element.h"

namespace qs::ui {

struct Selection {
  Id id = 0;
  int from = 0, to = 0;
  Color color;
};

// Paints elements[0] and its subtree. Painters may set *more to ask for another frame.
void PaintTree(cairo_t* cr, const std::vector<Element>& els, double nowMs, bool* more, const Selection& sel);

}  // namespace qs::ui
