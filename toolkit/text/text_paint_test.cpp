/*
 * Checks that PaintText measures the same as a laid-out text element, wraps within its width,
 * grows with font size, and draws in its colour only to the right of its corner.
 */
#include "toolkit/text/text_paint.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

TEST(PaintText, MeasuresAsTextElementsDoAndWrapsAtItsWidth) {
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.key("t");
    f.text("框选要翻译的文字 and more", {.self = Align::Start, .size = 13, .weight = 500});
  });
  w.frame();
  const Size line = PaintText("框选要翻译的文字 and more", 13, 500).size();
  const Rect el = w.find("t")->bounds;
  EXPECT_EQ(line.w, el.w);
  EXPECT_EQ(line.h, el.h);
  const Size wrapped = PaintText("框选要翻译的文字 and more", 13, 500, line.w / 2).size();
  EXPECT_LE(wrapped.w, line.w / 2);
  // Each height is rounded up to whole DIP, so two wrapped lines may come in one DIP under twice
  // one line.
  EXPECT_GE(wrapped.h, 2 * line.h - 1);
  EXPECT_LT(PaintText("x", 9).size().h, PaintText("x", 18).size().h);
}

TEST(PaintText, DrawsInItsColourAtItsCorner) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
  cairo_t* cr = cairo_create(s);
  PaintText("■■", 20).draw(cr, {30, 10}, Color::hex(0xff0000));
  cairo_destroy(cr);
  cairo_surface_flush(s);
  int red = 0, left = 0;
  const uint8_t* d = cairo_image_surface_get_data(s);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint8_t* p = d + y * cairo_image_surface_get_stride(s) + x * 4;
      // Bytes are read in little-endian ARGB32 order (blue, green, red, alpha): a pixel counts
      // when opaque and red with little green.
      if (p[3] > 200 && p[2] > 200 && p[1] < 40) (x < 30 ? left : red)++;
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(left, 0);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace qs::ui
