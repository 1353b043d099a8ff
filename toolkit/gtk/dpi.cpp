/*
 * Reads the root window's RESOURCE_MANAGER string through Xlib and parses its Xft.dpi. It falls
 * back to kBaseDPI on a null display, a missing atom, a failed read or an unparsable value.
 */
#include "toolkit/gtk/dpi.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include "core/base/xft_dpi.h"

namespace qs::ui {

double ReadXftDPI(::Display* dpy) {
  if (!dpy) return kBaseDPI;
  // True only looks up an existing atom; None means no resource database was ever set.
  Atom prop = XInternAtom(dpy, "RESOURCE_MANAGER", True);
  if (prop == None) return kBaseDPI;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1 << 20, False, XA_STRING, &type, &format,
                              &n, &after, &data);
  double dpi = kBaseDPI;
  if (rc == Success && data && format == 8)
    dpi = core::ParseXftDPI(std::string_view(reinterpret_cast<char*>(data), n)).value_or(kBaseDPI);
  if (data) XFree(data);
  return dpi;
}

}  // namespace qs::ui
