#include "toolkit/paint/svg_icon.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

#include "toolkit/paint/paint.h"

namespace qs::ui {

struct SvgIcon::Impl {
  RsvgHandle* handle = nullptr;
  double w = 24, h = 24;
  ~Impl() {
    if (handle) g_object_unref(handle);
  }
};

core::Result<SvgIcon> SvgIcon::Parse(std::string_view svg) {
  GError* err = nullptr;
  RsvgHandle* h =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), gsize(svg.size()), &err);
  if (!h) {
    std::string msg = err ? err->message : "无法解析";
    if (err) g_error_free(err);
    return core::Fail("图标无法解析：" + msg);
  }
  auto impl = std::make_shared<Impl>();
  impl->handle = h;
  gdouble w = 0, hh = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh) && w > 0 && hh > 0) {
    impl->w = w;
    impl->h = hh;
  }
  SvgIcon icon;
  icon.impl_ = std::move(impl);
  return icon;
}

void SvgIcon::draw(cairo_t* cr, const Rect& r, Color color) const {
  if (!impl_ || r.empty()) return;
  double s = std::min(r.w / impl_->w, r.h / impl_->h);
  double w = impl_->w * s, h = impl_->h * s;
  RsvgRectangle viewport{r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
  cairo_save(cr);
  // The group is as large as the clip: keep it to the icon, not the whole window.
  cairo_rectangle(cr, std::floor(viewport.x) - 1, std::floor(viewport.y) - 1, std::ceil(w) + 2,
                  std::ceil(h) + 2);
  cairo_clip(cr);
  cairo_push_group(cr);
  rsvg_handle_render_document(impl_->handle, cr, &viewport, nullptr);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  SetColor(cr, color);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
}

}  // namespace qs::ui
