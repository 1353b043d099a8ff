// Screenshots for the benches cut from one PNG file, as the screen would give them.
#pragma once

#include <cairo.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/ocr_capture.h"
#include "platform/screen/dpi.h"
#include "ppocr/engine.h"

namespace qs::bench {

// Screenshots cut from one PNG, 1 pixel per DIP, moved onto it as the screen's are (black past its
// edges only where a shot is larger than it).
class PngShots : public platform::ShotSource {
 public:
  // Loads the PNG through cairo into a packed copy of 4 bytes per pixel; if loading fails, w_
  // stays 0 and ok() reports false.
  explicit PngShots(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(s);
      w_ = cairo_image_surface_get_width(s), h_ = cairo_image_surface_get_height(s);
      const int stride = cairo_image_surface_get_stride(s);
      const uint8_t* data = cairo_image_surface_get_data(s);
      pix_.resize(static_cast<size_t>(w_) * h_ * 4);
      // Cairo rows can be padded past width * 4 bytes, so each row is copied on its own to drop
      // the stride padding.
      for (int y = 0; y < h_; ++y)
        std::memcpy(&pix_[static_cast<size_t>(y) * w_ * 4], data + y * stride, static_cast<size_t>(w_) * 4);
      // Every fourth byte, the alpha, is set to 255 so the copy reads as opaque whatever the PNG
      // held.
      for (size_t i = 3; i < pix_.size(); i += 4) pix_[i] = 255;
    }
    cairo_surface_destroy(s);
  }
  bool ok() const { return w_ > 0; }
  // Borrows pix_, so the view is only good while this object lives.
  ppocr::Image whole() const { return {pix_.data(), pix_.size(), w_, h_, w_ * 4, ppocr::Format::BGRA}; }
  core::Result<platform::Shot> Grab(double cx, double cy, double hw, double hh) override {
    platform::Shot s;
    // Sizes truncate: hw = 10.6 gives a width of 21.
    s.Width = static_cast<int>(2 * hw), s.Height = static_cast<int>(2 * hh), s.Stride = s.Width * 4;
    s.Fmt = ppocr::Format::BGRA;
    platform::MonitorLayout screen;
    // One monitor covering the PNG at 96 DPI, so DIPs and pixels coincide.
    screen.Monitors.push_back({{0, 0, w_, h_}, {0, 0, w_, h_}, 96});
    const int x0 = static_cast<int>(cx - hw), y0 = static_cast<int>(cy - hh);
    const platform::PxRect r = platform::OntoScreens(screen, {x0, y0, x0 + s.Width, y0 + s.Height});
    // The frame moves by the same offset as the rect: if x0 = -5 and r.Left = 0, it starts 5 DIP
    // right of cx - hw.
    s.Frame = {cx - hw + (r.Left - x0), cy - hh + (r.Top - y0), 2 * hw, 2 * hh};
    // Zero-filled, so any part of the shot past the PNG stays black.
    auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.Stride) * s.Height, 0);
    const int ox = r.Left, oy = r.Top;
    for (int y = 0; y < s.Height; ++y) {
      const int sy = y + oy;
      for (int x = 0; x < s.Width; ++x) {
        const int sx = x + ox;
        uint8_t* p = pix->data() + static_cast<size_t>(y) * s.Stride + 4 * x;
        // Alpha is set before the bounds check so pixels outside the image are opaque black.
        p[3] = 255;
        if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
        std::memcpy(p, &pix_[(static_cast<size_t>(sy) * w_ + sx) * 4], 3);
      }
    }
    s.Pix = pix;
    return s;
  }

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> pix_;
};

}  // namespace qs::bench
