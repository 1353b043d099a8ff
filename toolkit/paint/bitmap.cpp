/*
 * Backs Bitmap with Cairo ARGB32 image surfaces shared through Impl. fromRGBA and replace convert
 * straight-alpha RGBA into premultiplied native pixels, and viewOpaqueBGRA wraps caller memory
 * held by keep. fromPNG decodes from memory, and scaled resamples into a new surface. sourceFor
 * paints large bitmaps from a display-server copy made by ServerCopy, cached in Impl until replace
 * drops it. Impl destroys both surfaces when the last handle goes.
 */
#include "toolkit/paint/bitmap.h"

#include <cstring>

#include "toolkit/gtk/gtk_x11.h"

namespace qs::ui {

namespace {

cairo_surface_t* surfaceFrom(int w, int h, std::span<const uint8_t> rgba) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // On a failed creation the surface is returned without touching its data.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  uint8_t* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Too few bytes leave the new surface as created rather than reading past rgba.
  if (rgba.size() < size_t(w) * size_t(h) * 4) return s;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(stride));
    const uint8_t* src = rgba.data() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; ++x) {
      uint32_t a = src[4 * x + 3];
      // Premultiplies each channel: a = 128 and r = 255 give 255 * 128 / 255 = 128.
      uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255, b = src[4 * x + 2] * a / 255;
      // Packed as one 32-bit word in native order, the layout CAIRO_FORMAT_ARGB32 stores.
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

struct PngReader {
  std::string_view bytes;
  size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // A read error when fewer than length bytes remain makes a truncated PNG fail to decode.
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

}  // namespace

// From this size a paint's upload would leave a shared-memory segment as large behind.
constexpr int kServerCopyPixels = 256 * 256;

Bitmap::Impl::~Impl() {
  if (server) cairo_surface_destroy(server);
  if (surface) cairo_surface_destroy(surface);
}

cairo_surface_t* Bitmap::sourceFor(cairo_t* cr) const {
  if (!valid()) return nullptr;
  cairo_surface_t* target = cairo_get_group_target(cr);
  // A cached server copy is reused only when it lives on the same device as the target.
  if (impl_->server && cairo_surface_get_device(impl_->server) == cairo_surface_get_device(target))
    return impl_->server;
  // Below 256 x 256 pixels the client surface is painted directly; 200 x 300 = 60000 stays client
  // side.
  if (width() * height() < kServerCopyPixels) return impl_->surface;
  cairo_surface_t* copy = ServerCopy(target, impl_->surface);
  // When ServerCopy gives nothing, no copy is cached, so the next large paint tries again.
  if (!copy) return impl_->surface;
  // A copy made for another device is replaced, so at most one server copy is kept.
  if (impl_->server) cairo_surface_destroy(impl_->server);
  impl_->server = copy;
  return copy;
}

Bitmap Bitmap::fromRGBA(int width, int height, std::span<const uint8_t> rgba) {
  Bitmap b;
  b.impl_ = std::make_shared<Impl>();
  b.impl_->surface = surfaceFrom(width, height, rgba);
  return b;
}

Bitmap Bitmap::viewOpaqueBGRA(int width, int height, int stride, const uint8_t* bgra,
                              std::shared_ptr<const void> keep) {
  Bitmap b;
  // The stride must hold a full ARGB32 row and be a multiple of 4.
  if (width <= 0 || height <= 0 || bgra == nullptr ||
      stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) || stride % 4 != 0)
    return b;
  // Only read: painting from a surface never writes its pixels.
  cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(bgra), CAIRO_FORMAT_ARGB32,
                                                           width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return b;
  }
  b.impl_ = std::make_shared<Impl>();
  b.impl_->surface = s;
  // keep holds the caller's pixel memory for as long as the surface reads it.
  b.impl_->keep = std::move(keep);
  return b;
}

core::Result<Bitmap> Bitmap::fromPNG(std::string_view pngBytes) {
  PngReader reader{pngBytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&PngReader::read, &reader);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    // Any Cairo decoding failure, including a short stream, becomes a failure result.
    return core::Fail("图片无法解码");
  }
  Bitmap b;
  b.impl_ = std::make_shared<Impl>();
  b.impl_->surface = s;
  return b;
}

Bitmap Bitmap::scaled(int width, int height) const {
  Bitmap b;
  if (!valid() || width <= 0 || height <= 0) return b;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  // The scale maps the source onto the target; 800 wide drawn to 200 gives 0.25.
  cairo_scale(cr, double(width) / this->width(), double(height) / this->height());
  cairo_set_source_surface(cr, impl_->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Pad repeats the edge pixels so the border is not blended with transparency when sampled.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // SOURCE replaces the new surface's pixels instead of blending onto them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  b.impl_ = std::make_shared<Impl>();
  b.impl_->surface = s;
  return b;
}

int Bitmap::width() const {
  return valid() ? cairo_image_surface_get_width(impl_->surface) : 0;
}
int Bitmap::height() const {
  return valid() ? cairo_image_surface_get_height(impl_->surface) : 0;
}

void Bitmap::replace(int width, int height, std::span<const uint8_t> rgba) {
  // Gives an empty Bitmap its own Impl, so replace also makes it valid.
  if (!impl_) impl_ = std::make_shared<Impl>();
  // The server copy holds the old pixels, so it is dropped; sourceFor makes a new one at the next
  // large paint.
  if (impl_->server) cairo_surface_destroy(impl_->server);
  impl_->server = nullptr;
  if (impl_->surface) cairo_surface_destroy(impl_->surface);
  impl_->surface = surfaceFrom(width, height, rgba);
}

}  // namespace qs::ui
