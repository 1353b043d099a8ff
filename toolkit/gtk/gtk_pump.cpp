/*
 * Drives the default GLib main context by hand. PumpUntil iterates it without blocking, sleeping 1
 * ms when nothing was pending, until a condition holds or a deadline passes. PumpFor and ClickAt
 * are built on it.
 */
#include "toolkit/gtk/gtk_pump.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <glib.h>

#include <chrono>
#include <thread>

namespace qs::ui {

bool PumpUntil(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    // done is checked before the deadline, so a condition that already holds returns true even
    // with ms of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

void ClickAt(int x, int y) {
  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XFlush(dpy);
  PumpFor(60);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XFlush(dpy);
  PumpFor(30);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XFlush(dpy);
}

}  // namespace qs::ui
