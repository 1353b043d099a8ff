// Renders text lines with Pango and Cairo into BGRA images with the ground truth of every rune's
// horizontal extent, for the recogniser's accuracy test and benchmark.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "ppocr/types.h"

namespace qs::ppocr::testing {

struct Glyph {
  char32_t Rune;
  double X0, X1;  // image pixels
};

struct RenderedLine {
  std::string Text;
  std::vector<Glyph> Glyphs;
  double Y0, Y1;
};

struct Rendered {
  std::vector<uint8_t> Pix;
  int Width = 0, Height = 0, Stride = 0;
  std::vector<RenderedLine> Lines;
  Image View() const { return {Pix.data(), Pix.size(), Width, Height, Stride, Format::BGRA}; }
};

struct Style {
  std::string Font = "DejaVu Sans";
  int PixelSize = 16;
  bool Dark = false;
};

// Lays out lines top to bottom starting at (x, y) with the given line gap, in an image of w x h.
inline Rendered RenderLines(const std::vector<std::string>& lines, const Style& st, int w, int h, int x = 12,
                            int y = 10, int gap = 10) {
  Rendered r;
  r.Width = w, r.Height = h;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  double bg = st.Dark ? 0.12 : 1.0, fg = st.Dark ? 0.9 : 0.1;
  cairo_set_source_rgb(cr, bg, bg, bg);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, fg, fg, fg);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_from_string(st.Font.c_str());
  pango_font_description_set_absolute_size(fd, st.PixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, fd);
  double cy = y;
  for (const auto& text : lines) {
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, x, cy);
    pango_cairo_show_layout(cr, layout);
    RenderedLine rl;
    rl.Text = text;
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    rl.Y0 = cy + ink.y, rl.Y1 = cy + ink.y + ink.height;
    size_t byte = 0;
    for (char32_t rune : core::ToRunes(text)) {
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, static_cast<int>(byte), &pos);
      double a = x + static_cast<double>(pos.x) / PANGO_SCALE;
      double b = a + static_cast<double>(pos.width) / PANGO_SCALE;
      rl.Glyphs.push_back({rune, std::min(a, b), std::max(a, b)});
      std::string enc;
      core::AppendUtf8(enc, rune);
      byte += enc.size();
    }
    r.Lines.push_back(std::move(rl));
    cy += logical.height + gap;
  }
  pango_font_description_free(fd);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  r.Stride = cairo_image_surface_get_stride(surf);
  const uint8_t* data = cairo_image_surface_get_data(surf);
  r.Pix.assign(data, data + static_cast<size_t>(r.Stride) * h);
  cairo_surface_destroy(surf);
  return r;
}

}  // namespace qs::ppocr::testing
