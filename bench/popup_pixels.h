// What the benches see of the popup on the screen.
#pragma once

#include <algorithm>

// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qs::bench {

// Pixels of the popup in rows [fromY, toY) (toY counted from the bottom when negative) in the
// card's text colour (the greys, the spinner and the accent are lighter; the root is black);
// 0 until the card's white shows at its top, just inside its rounded corners (past them stands
// whatever lies below the window).
inline int TextPixels(Display* d, unsigned long w, int fromY, int toY) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  int n = 0;
  auto white = [&](int x, int y) { return (XGetPixel(img, x, y) & 0xffffff) == 0xffffff; };
  if (a.width > 24 && a.height > 8 && white(10, 2) && white(a.width - 11, 2)) {
    int end = toY < 0 ? a.height + toY : std::min(toY, a.height);
    for (int y = std::max(0, fromY); y < end; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        auto in = [](unsigned long c) { return c >= 0x10 && c <= 0x30; };
        if (in((p >> 16) & 0xff) && in((p >> 8) & 0xff) && in(p & 0xff)) ++n;
      }
  }
  XDestroyImage(img);
  return n;
}

}  // namespace qs::bench
