/*
 * Wraps the few X11 calls the GTK host needs: the display's DPI, the server time, which window
 * holds the keyboard focus, handing the focus back, the clipboard's owner, and copying an ARGB32
 * image into an X surface. Each function first checks that the display or window is an X11 one and
 * otherwise returns a neutral value (kBaseDPI, GDK_CURRENT_TIME, 0, false or null). Calls that may
 * name a window destroyed meanwhile run between GDK's error trap push and pop, so X errors from
 * them are dropped.
 */
#include "toolkit/gtk/gtk_x11.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <bit>

#include "toolkit/gtk/dpi.h"

namespace qs::ui {

double DisplayDPI() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return kBaseDPI;
  return ReadXftDPI(gdk_x11_display_get_xdisplay(d));
}

uint32_t ServerTime(GdkWindow* w) {
  if (!w || !GDK_IS_X11_WINDOW(w)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(w);
}

unsigned long FocusedWindow(GdkWindow* w) {
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  Display* dpy = GDK_WINDOW_XDISPLAY(w);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // Focus values of None (0) and PointerRoot (1) are no real window, so "focus > PointerRoot"
  // drops both; w's own window is dropped as well.
  return focus > PointerRoot && focus != GDK_WINDOW_XID(w) ? focus : 0;
}

bool FocusElsewhere(GdkWindow* w) {
  if (!w || !GDK_IS_X11_WINDOW(w)) return false;
  GdkDisplay* display = gdk_window_get_display(w);
  Display* dpy = GDK_WINDOW_XDISPLAY(w);
  // Compared with the top level's id, since the focus may sit on any window below it.
  const Window own = GDK_WINDOW_XID(gdk_window_get_toplevel(w));
  const Window rootWin = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(w)));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // No focus, the pointer's window or the root means no other window holds it, so the answer is
  // false.
  if (focus <= PointerRoot || focus == rootWin) return false;
  // The focus may sit on a window inside ours (the one the window manager's focus request
  // names): walk up to the root. A window that went away meanwhile ends the walk.
  gdk_x11_display_error_trap_push(display);
  bool inside = false;
  for (Window cur = focus; cur && cur != rootWin;) {
    if (cur == own) {
      inside = true;
      break;
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    // XQueryTree fails for a window that is gone; breaking here leaves inside false, so the focus
    // counts as elsewhere.
    if (!XQueryTree(dpy, cur, &root, &parent, &kids, &n)) break;
    // XQueryTree allocates the child list on each step, so it is freed here.
    if (kids) XFree(kids);
    cur = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return !inside;
}

void RestoreFocus(GdkWindow* w, unsigned long previous) {
  if (!w || !GDK_IS_X11_WINDOW(w) || previous == 0) return;
  GdkDisplay* display = gdk_window_get_display(w);
  Display* dpy = GDK_WINDOW_XDISPLAY(w);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attrs;
  // The window may be gone by now: errors are ignored.
  if (XGetWindowAttributes(dpy, previous, &attrs) && attrs.map_state == IsViewable)
    XSetInputFocus(dpy, previous, RevertToPointerRoot, gdk_x11_get_server_time(w));
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace qs::ui

namespace qs::ui {

unsigned long ClipboardOwner() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return 0;
  Display* dpy = gdk_x11_display_get_xdisplay(d);
  // With False the atom is created if missing; an unowned selection gives None, which is 0.
  return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
}

cairo_surface_t* ServerCopy(cairo_surface_t* target, cairo_surface_t* image) {
  if (!target || !image || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB ||
      cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
    return nullptr;
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, w, h);
  // XCreateImage below assumes 32 bits per pixel, so a surface of any other depth is refused.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_XLIB || cairo_xlib_surface_get_depth(s) != 32) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Flushing makes pending cairo drawing reach the image's pixel buffer and s before Xlib touches
  // them.
  cairo_surface_flush(image);
  cairo_surface_flush(s);
  Display* dpy = cairo_xlib_surface_get_display(s);
  const Drawable d = cairo_xlib_surface_get_drawable(s);
  // Premultiplied ARGB in the machine's byte order is what a depth-32 picture holds.
  XImage* img =
      XCreateImage(dpy, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(image)),
                   unsigned(w), unsigned(h), 32, cairo_image_surface_get_stride(image));
  if (!img) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Tells the server the pixels are in this machine's byte order, matching cairo's native-endian
  // 32-bit words.
  img->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  GC gc = XCreateGC(dpy, d, 0, nullptr);
  XPutImage(dpy, d, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
  XFreeGC(dpy, gc);
  img->data = nullptr;  // the image surface's own pixels
  // XDestroyImage would free a non-null data pointer, so clearing it first leaves cairo's buffer
  // intact.
  XDestroyImage(img);
  // Tells cairo the drawable changed outside its own drawing; the caller owns s and must destroy
  // it.
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace qs::ui
