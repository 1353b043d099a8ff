// Text that custom painters measure and draw themselves (size tags, pills, covers that search
// for a size that fits): one Pango layout in the toolkit's font, optionally wrapped at a width.
// UI thread only, like every Pango use of the toolkit.
#pragma once

#include <cairo.h>

#include <string_view>

#include "toolkit/paint/color.h"
#include "toolkit/view/geometry.h"
#include "toolkit/view/style.h"

typedef struct _PangoLayout PangoLayout;

namespace qs::ui {

class PaintText {
 public:
  // Font size in DIP, weight 400 regular; wrapped at wrapW unless it is kInf.
  PaintText(std::string_view text, float size, int weight = 400, float wrapW = kInf);
  ~PaintText();
  PaintText(const PaintText&) = delete;
  PaintText& operator=(const PaintText&) = delete;

  // The laid-out size, in whole DIP rounded up.
  Size size() const;
  // Draws with its top-left corner at `at`.
  void draw(cairo_t* cr, Point at, Color c) const;

 private:
  PangoLayout* layout_ = nullptr;
};

}  // namespace qs::ui
