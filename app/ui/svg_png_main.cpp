// Build step: renders an SVG document to a PNG of the given size (the tray glyph's mask).
// Usage: qs_svg_png <in.svg> <out.png> <width> <height>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s in.svg out.png width height\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  GError* err = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &err);
  if (!svg) {
    std::fprintf(stderr, "%s: %s\n", argv[1], err ? err->message : "unreadable");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(w), double(h)};
  bool ok = rsvg_handle_render_document(svg, cr, &viewport, &err);
  cairo_destroy(cr);
  if (ok) ok = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
  if (!ok) std::fprintf(stderr, "%s: %s\n", argv[1], err ? err->message : "cannot render");
  cairo_surface_destroy(surface);
  g_object_unref(svg);
  return ok ? 0 : 1;
}
