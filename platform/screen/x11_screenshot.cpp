#include "platform/screen/x11_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>

#include "platform/x11_connection.h"

namespace qs::platform {

using core::Fail;

namespace {
std::mutex g_mu;
Display* g_dpy = nullptr;
}  // namespace

void PrepareScreenshots() {
  std::lock_guard lock(g_mu);
  if (g_dpy == nullptr) g_dpy = OpenOwnDisplay();
}

core::Result<BGRAPixels> screenshotBGRA(int left, int top, int right, int bottom) {
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return Fail("截图区域为空");
  std::lock_guard lock(g_mu);
  if (g_dpy == nullptr) g_dpy = OpenOwnDisplay();
  if (g_dpy == nullptr) return Fail("无法连接 X 显示");
  Window root = DefaultRootWindow(g_dpy);
  XWindowAttributes attr;
  if (!XGetWindowAttributes(g_dpy, root, &attr)) return Fail("无法读取屏幕大小");

  BGRAPixels out;
  out.Width = w, out.Height = h;
  out.Pix.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < out.Pix.size(); i += 4) out.Pix[i] = 255;
  // Only the part on the screen is read: a rectangle reaching past it gives BadMatch.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(right, attr.width), y1 = std::min(bottom, attr.height);
  if (x1 <= x0 || y1 <= y0) return out;
  XImage* img = nullptr;
  int err = TrapXErrors(g_dpy, [&] {
    img = XGetImage(g_dpy, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                    AllPlanes, ZPixmap);
  });
  if (img == nullptr || err != 0) {
    if (img) XDestroyImage(img);
    return Fail("截图失败");
  }
  for (int y = 0; y < y1 - y0; ++y) {
    uint8_t* dst = out.Pix.data() + (static_cast<size_t>(y + y0 - top) * w + (x0 - left)) * 4;
    if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst) {
      const uint8_t* src =
          reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
      for (int x = 0; x < x1 - x0; ++x, src += 4, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    } else {
      for (int x = 0; x < x1 - x0; ++x, dst += 4) {
        unsigned long p = XGetPixel(img, x, y);
        dst[0] = p & 0xFF, dst[1] = (p >> 8) & 0xFF, dst[2] = (p >> 16) & 0xFF;
      }
    }
  }
  XDestroyImage(img);
  return out;
}

Result<Shot> X11ShotSource::Grab(double cx, double cy, double halfW, double halfH) {
  const MonitorLayout layout = screen_->Layout();
  PxPoint c = DIPToPx(layout, cx, cy);
  const double scale = DPIAtPx(layout, c.X, c.Y) / 96.0;
  PxRect r{c.X - static_cast<int>(halfW * scale), c.Y - static_cast<int>(halfH * scale),
           c.X + static_cast<int>(halfW * scale), c.Y + static_cast<int>(halfH * scale)};
  auto px = screenshotBGRA(r.Left, r.Top, r.Right, r.Bottom);
  if (!px) return core::Fail(px.error());
  Shot s;
  s.Width = px->Width, s.Height = px->Height, s.Stride = px->Width * 4;
  s.Fmt = ppocr::Format::BGRA;
  s.Pix = std::make_shared<const std::vector<uint8_t>>(std::move(px->Pix));
  s.Frame = PxRectToDIP(layout, r);
  return s;
}

}  // namespace qs::platform
