// Screenshots of real windows from ppocr/testdata/screens, for the tools that read them with the
// real models.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ppocr/types.h"

namespace qs::ppocr::testing {

// A screenshot as opaque BGRA pixels; empty (W 0) when the file does not load.
struct Screen {
  std::vector<uint8_t> Pix;
  int W = 0, H = 0, Stride = 0;
  Image Img() const { return {Pix.data(), Pix.size(), W, H, Stride, Format::BGRA}; }
};

// The lines the terminal screenshots show: xterm_fixed, xterm_dejavu* and the title-bar ones
// (FeatherPad's the first two), then xterm_road's and the cursor ones'.
inline const std::vector<std::string> kTerminalText = {
    "The old sailor repaired his boat near the quiet harbour.",
    "The quick brown fox jumps over the lazy dog.",
    "Please keep your receipt for future reference and bring it back.",
    "Meanwhile, the committee postponed its decision until next week.",
    "Every morning he walks to the station at eight o'clock sharp.",
    "This function returns an error when the file is missing.",
};
inline const std::vector<std::string> kHarbourText = {
    "The old sailor repaired his boat near the quiet harbour. Fresh paint",
    "covered the wooden deck, and the ropes were coiled beside the mast.",
    "Every morning the fishermen gather at the market to sell their catch.",
    "Children watch the boats return while their parents count the money.",
};

// A PNG file anywhere.
inline Screen LoadScreenFile(const std::string& path) {
  Screen out;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    out.W = cairo_image_surface_get_width(s), out.H = cairo_image_surface_get_height(s);
    out.Stride = cairo_image_surface_get_stride(s);
    out.Pix.resize(static_cast<size_t>(out.Stride) * out.H);
    std::memcpy(out.Pix.data(), cairo_image_surface_get_data(s), out.Pix.size());
    for (size_t i = 3; i < out.Pix.size(); i += 4) out.Pix[i] = 255;
  }
  cairo_surface_destroy(s);
  return out;
}

// name is the file's name without ".png" in QS_SCREENS_DIR.
inline Screen LoadScreen(const std::string& name) {
  return LoadScreenFile(std::string(QS_SCREENS_DIR) + "/" + name + ".png");
}

// The w x h area a tap at (px, py) looks at, as tight BGRA, black past the screenshot.
inline std::vector<uint8_t> AreaAround(const Screen& s, int px, int py, int w, int h) {
  std::vector<uint8_t> area(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = px - w / 2 + x, sy = py - h / 2 + y;
      uint8_t* d = &area[(static_cast<size_t>(y) * w + x) * 4];
      d[3] = 255;
      if (sx >= 0 && sy >= 0 && sx < s.W && sy < s.H)
        std::memcpy(d, &s.Pix[static_cast<size_t>(sy) * s.Stride + 4 * static_cast<size_t>(sx)], 3);
    }
  return area;
}

}  // namespace qs::ppocr::testing
