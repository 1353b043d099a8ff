// A bitmap for image elements: a shared handle to pixels that a view may replace in place
// (a new screenshot in the same record) without rebuilding anything else. UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/base/error.h"

namespace qs::ui {

class Bitmap {
 public:
  Bitmap() = default;
  // Straight-alpha RGBA rows, width * 4 bytes each.
  static Bitmap fromRGBA(int width, int height, std::span<const uint8_t> rgba);
  static core::Result<Bitmap> fromPNG(std::string_view pngBytes);
  // Opaque rows of B, G, R, 255 bytes, stride bytes apart, read where they are rather than
  // copied (on this little-endian machine they are the premultiplied pixels the surface holds):
  // keep holds them for as long as the bitmap. Invalid for a stride the surface cannot take.
  static Bitmap viewOpaqueBGRA(int width, int height, int stride, const uint8_t* bgra,
                               std::shared_ptr<const void> keep);

  // A new bitmap of these pixels resampled to width x height, with the filter image elements
  // are painted with: a small copy to keep of a large picture that is only drawn small.
  Bitmap scaled(int width, int height) const;

  bool valid() const { return impl_ && impl_->surface; }
  int width() const;
  int height() const;
  // Replaces the pixels in place; every copy of this handle sees the new image.
  void replace(int width, int height, std::span<const uint8_t> rgba);
  cairo_surface_t* surface() const { return impl_ ? impl_->surface : nullptr; }
  // The surface to paint onto cr with: for a large picture drawn on a window, a copy kept in
  // the display server (made at the first such paint and kept with the pixels), else surface().
  cairo_surface_t* sourceFor(cairo_t* cr) const;

 private:
  struct Impl {
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* server = nullptr;  // the server's copy, for the display it belongs to
    std::shared_ptr<const void> keep;   // the pixels a view reads
    ~Impl();
  };
  std::shared_ptr<Impl> impl_;
};

// How an image fills its element: stretched to the bounds, scaled to cover them and cropped,
// or scaled to fit inside them.
enum class Fit { Stretch, Crop, Contain };

}  // namespace qs::ui
