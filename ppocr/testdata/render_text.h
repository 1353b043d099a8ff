// Renders text lines with Pango and Cairo into BGRA images, anti-aliased as GTK draws them, with
// the ground truth of every rune's horizontal extent and every word's ink, for the recogniser's
// accuracy test and benchmarks.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "ppocr/types.h"

namespace qs::ppocr::testing {

struct Glyph {
  char32_t Rune;
  double X0, X1;  // image pixels
};

// One word (split at spaces) with the horizontal extent of its glyphs' ink: the pixels drawn
// between the middles of the spaces around it (a face's bitmap strikes can differ from the
// outlines Pango measures).
struct Word {
  size_t First = 0, End = 0;  // runes of the line
  double InkX0 = 0, InkX1 = 0;
};

struct RenderedLine {
  std::string Text;
  std::vector<Glyph> Glyphs;
  std::vector<Word> Words;
  double Y0, Y1;    // ink
  int Top, Bottom;  // logical rows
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
  // Glyphs at fractional positions, as browsers lay text out, instead of GTK's whole pixels.
  bool Subpixel = false;
  // Text and background as 0xRRGGBB; both 0 means black on white, or light on dark when Dark.
  uint32_t Fg = 0, Bg = 0;
};

// GTK's default rendering on a desktop without an LCD filter: grayscale anti-aliasing, slight
// hinting, metrics rounded to whole pixels unless st.Subpixel.
inline void SetFontOptions(PangoContext* ctx, const Style& st) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, st.Subpixel ? CAIRO_HINT_METRICS_OFF : CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
}

// A layout drawing into cr in the style's face, size and rendering; the caller unrefs it.
inline PangoLayout* StyledLayout(cairo_t* cr, const Style& st) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  SetFontOptions(pango_layout_get_context(layout), st);
  pango_layout_context_changed(layout);
  PangoFontDescription* fd = pango_font_description_from_string(st.Font.c_str());
  pango_font_description_set_absolute_size(fd, st.PixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  return layout;
}

inline void SetRgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
}

inline void InkFromPixels(Rendered& r) {
  const uint8_t* bg = r.Pix.data();
  auto inkColumn = [&](int x, const RenderedLine& l) {
    for (int y = std::max(l.Top, 0); y < std::min(l.Bottom, r.Height); ++y) {
      const uint8_t* p = r.Pix.data() + static_cast<size_t>(y) * r.Stride + 4 * static_cast<size_t>(x);
      if (std::max({std::abs(p[0] - bg[0]), std::abs(p[1] - bg[1]), std::abs(p[2] - bg[2])}) > 8) return true;
    }
    return false;
  };
  for (auto& l : r.Lines) {
    for (size_t k = 0; k < l.Words.size(); ++k) {
      Word& w = l.Words[k];
      const double from = w.First > 0 ? (l.Glyphs[w.First - 1].X0 + l.Glyphs[w.First - 1].X1) / 2 : 0;
      const double to = w.End < l.Glyphs.size() ? (l.Glyphs[w.End].X0 + l.Glyphs[w.End].X1) / 2 : r.Width;
      int a = static_cast<int>(std::ceil(from)), b = std::min(static_cast<int>(to), r.Width) - 1;
      while (a <= b && !inkColumn(a, l)) ++a;
      while (b >= a && !inkColumn(b, l)) --b;
      if (a <= b) w.InkX0 = a, w.InkX1 = b + 1;
    }
  }
}

// Lays out lines top to bottom starting at (x, y) with the given line gap, in an image of w x h.
inline Rendered RenderLines(const std::vector<std::string>& lines, const Style& st, int w, int h, int x = 12,
                            int y = 10, int gap = 10) {
  Rendered r;
  r.Width = w, r.Height = h;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  const bool given = st.Fg != 0 || st.Bg != 0;
  SetRgb(cr, given ? st.Bg : st.Dark ? 0x1f1f1f : 0xffffff);
  cairo_paint(cr);
  SetRgb(cr, given ? st.Fg : st.Dark ? 0xe6e6e6 : 0x1a1a1a);
  PangoLayout* layout = StyledLayout(cr, st);
  // Each word laid out alone gives its ink: shaping does not cross a space.
  PangoLayout* alone = pango_layout_copy(layout);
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
    rl.Top = static_cast<int>(cy) + logical.y, rl.Bottom = rl.Top + logical.height;
    size_t byte = 0, wordByte = 0;
    const std::u32string runes = core::ToRunes(text);
    for (size_t i = 0; i <= runes.size(); ++i) {
      const bool space = i == runes.size() || runes[i] == U' ';
      if (space && !rl.Glyphs.empty() && rl.Glyphs.back().Rune != U' ' &&
          (rl.Words.empty() || rl.Words.back().End < i)) {
        size_t first = i;
        while (first > 0 && runes[first - 1] != U' ') --first;
        pango_layout_set_text(alone, text.c_str() + wordByte, static_cast<int>(byte - wordByte));
        PangoRectangle wink;
        pango_layout_get_extents(alone, &wink, nullptr);
        const double ox = rl.Glyphs[first].X0;
        rl.Words.push_back({first, i, ox + static_cast<double>(wink.x) / PANGO_SCALE,
                            ox + static_cast<double>(wink.x + wink.width) / PANGO_SCALE});
      }
      if (i == runes.size()) break;
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, static_cast<int>(byte), &pos);
      double a = x + static_cast<double>(pos.x) / PANGO_SCALE;
      double b = a + static_cast<double>(pos.width) / PANGO_SCALE;
      rl.Glyphs.push_back({runes[i], std::min(a, b), std::max(a, b)});
      std::string enc;
      core::AppendUtf8(enc, runes[i]);
      byte += enc.size();
      if (runes[i] == U' ') wordByte = byte;
    }
    r.Lines.push_back(std::move(rl));
    cy += logical.height + gap;
  }
  g_object_unref(alone);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  r.Stride = cairo_image_surface_get_stride(surf);
  const uint8_t* data = cairo_image_surface_get_data(surf);
  r.Pix.assign(data, data + static_cast<size_t>(r.Stride) * h);
  cairo_surface_destroy(surf);
  InkFromPixels(r);
  return r;
}

// Lays out lines top to bottom with the given gap in an image just large enough, 12 px around.
inline Rendered RenderFit(const std::vector<std::string>& lines, const Style& st, int gap) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surf);
  PangoLayout* layout = StyledLayout(cr, st);
  int w = 0, h = 0;
  for (const auto& text : lines) {
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    w = std::max(w, logical.width), h += logical.height + gap;
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  return RenderLines(lines, st, w + 24, h - gap + 20, 12, 10, gap);
}

}  // namespace qs::ppocr::testing
