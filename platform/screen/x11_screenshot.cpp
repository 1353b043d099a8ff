#include "platform/screen/x11_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>

#include "platform/x11_connection.h"

namespace qs::platform {

using core::Fail;

namespace {
std::mutex g_mu;
Display* g_dpy = nullptr;
int g_shared = -1;  // whether the server shares memory with us; -1 before the first try

// Screen pixels through a memory segment the server writes into, instead of over the connection:
// a 1260x400 shot took 17 ms the one way and under 1 ms the other. A new segment costs the
// server its first writes (5-15 ms), so the one a lookup's shot needs (1920x400 at 96 DPI) is
// kept; larger ones go again after use.
constexpr size_t kKeptSegment = 1920 * 400 * 4;
struct Segment {
  XShmSegmentInfo info{};
  size_t size = 0;
};
Segment g_kept;

bool Attach(Display* d, size_t size, Segment* seg) {
  seg->info = {};
  seg->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (seg->info.shmid < 0) return false;
  void* at = shmat(seg->info.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    return false;
  }
  seg->info.shmaddr = static_cast<char*>(at);
  seg->info.readOnly = False;
  Bool attached = False;
  const int err = TrapXErrors(d, [&] { attached = XShmAttach(d, &seg->info); });
  // The segment goes once both sides have let go of it.
  shmctl(seg->info.shmid, IPC_RMID, nullptr);
  if (err != 0 || !attached) {
    if (attached) TrapXErrors(d, [&] { XShmDetach(d, &seg->info); });
    shmdt(at);
    return false;
  }
  seg->size = size;
  return true;
}

void Detach(Display* d, Segment* seg) {
  if (seg->size == 0) return;
  TrapXErrors(d, [&] { XShmDetach(d, &seg->info); });
  shmdt(seg->info.shmaddr);
  *seg = {};
}

// The rectangle into a segment: the kept one, or `temp` for a larger shot (detached by the
// caller). Null when the server cannot share memory (one on another machine).
XImage* SharedImage(Display* d, Window root, int x, int y, int w, int h, Segment* temp) {
  if (!XShmQueryExtension(d)) return nullptr;
  const int scr = DefaultScreen(d);
  Segment* seg = &g_kept;
  XImage* img =
      XShmCreateImage(d, DefaultVisual(d, scr), static_cast<unsigned>(DefaultDepth(d, scr)), ZPixmap, nullptr,
                      &seg->info, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (img == nullptr) return nullptr;
  const size_t need = static_cast<size_t>(img->bytes_per_line) * img->height;
  if (need > g_kept.size) {
    if (need <= kKeptSegment) {
      Detach(d, &g_kept);
      if (!Attach(d, kKeptSegment, &g_kept)) seg = nullptr;
    } else {
      seg = Attach(d, need, temp) ? temp : nullptr;
    }
  }
  if (seg == nullptr) {
    XDestroyImage(img);
    return nullptr;
  }
  img->obdata = reinterpret_cast<char*>(&seg->info);
  img->data = seg->info.shmaddr;
  Bool got = False;
  const int err = TrapXErrors(d, [&] { got = XShmGetImage(d, root, img, x, y, AllPlanes); });
  if (err != 0 || !got) {
    img->data = nullptr;
    XDestroyImage(img);
    Detach(d, temp);
    return nullptr;
  }
  return img;
}
}  // namespace

void PrepareScreenshots() {
  std::lock_guard lock(g_mu);
  if (g_dpy == nullptr) g_dpy = OpenOwnDisplay();
}

void ReleaseScreenshots() {
  std::lock_guard lock(g_mu);
  if (g_dpy != nullptr) Detach(g_dpy, &g_kept);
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
  Segment temp;
  bool shared = false;
  if (g_shared != 0) {
    img = SharedImage(g_dpy, root, x0, y0, x1 - x0, y1 - y0, &temp);
    shared = img != nullptr;
    if (g_shared < 0) g_shared = shared ? 1 : 0;
  }
  if (!shared) {
    int err = TrapXErrors(g_dpy, [&] {
      img = XGetImage(g_dpy, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                      AllPlanes, ZPixmap);
    });
    if (img == nullptr || err != 0) {
      if (img) XDestroyImage(img);
      return Fail("截图失败");
    }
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
  if (shared) {
    img->data = nullptr;
    XDestroyImage(img);
    Detach(g_dpy, &temp);
  } else {
    XDestroyImage(img);
  }
  return out;
}

Result<Shot> X11ShotSource::Grab(double cx, double cy, double halfW, double halfH) {
  const MonitorLayout layout = screen_->Layout();
  PxPoint c = DIPToPx(layout, cx, cy);
  const double scale = DPIAtPx(layout, c.X, c.Y) / 96.0;
  const PxRect r =
      OntoScreens(layout, {c.X - static_cast<int>(halfW * scale), c.Y - static_cast<int>(halfH * scale),
                           c.X + static_cast<int>(halfW * scale), c.Y + static_cast<int>(halfH * scale)});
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
