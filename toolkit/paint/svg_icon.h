// A parsed SVG icon (the line-drawing part of SVG: paths and basic shapes, stroked or filled),
// drawn at any size and tinted with one colour: the icon's own colours are ignored and its
// alpha is used as a mask, so Lucide's currentColor strokes take the text colour. A cheap
// shared handle; parse once at start, draw on the UI thread.
#pragma once

#include <cairo.h>

#include <memory>
#include <string_view>

#include "core/base/error.h"
#include "toolkit/paint/color.h"
#include "toolkit/view/geometry.h"

namespace qs::ui {

class SvgIcon {
 public:
  SvgIcon() = default;
  static core::Result<SvgIcon> parse(std::string_view svg);

  bool valid() const { return impl_ != nullptr; }
  // Draws the icon scaled to fit the rectangle (keeping its aspect), centred, in the colour.
  void draw(cairo_t* cr, const Rect& r, Color color) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace qs::ui
