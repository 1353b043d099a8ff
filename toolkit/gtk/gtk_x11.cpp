#include "toolkit/gtk/gtk_x11.h"

#include <gdk/gdkx.h>

#include "toolkit/dpi.h"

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

}  // namespace qs::ui
