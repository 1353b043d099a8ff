// Test helper: compares a rendered PNG with a committed one, pixel by pixel with a tolerance
// per channel. QS_UPDATE_GOLDENS=1 makes the tests write the committed pictures anew.
#pragma once

#include <cairo.h>

#include <cstdlib>
#include <string>

namespace qs::app::testing {

inline bool updateGoldens() {
  return std::getenv("QS_UPDATE_GOLDENS") != nullptr;
}

// Pixels that differ from the golden by more than tolerance in some channel; -1 when either
// file cannot be read or the sizes differ.
inline int goldenDiff(const std::string& golden, const std::string& got, int tolerance) {
  cairo_surface_t* a = cairo_image_surface_create_from_png(golden.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(got.c_str());
  int diff = -1;
  if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(b) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
      cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b)) {
    diff = 0;
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int w = cairo_image_surface_get_width(b), h = cairo_image_surface_get_height(b);
    int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 4; x += 4)
        for (int ch = 0; ch < 4; ++ch)
          if (std::abs(pa[y * sa + x + ch] - pb[y * sb + x + ch]) > tolerance) {
            ++diff;
            break;
          }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return diff;
}

}  // namespace qs::app::testing
