// DIP scale on X11: physical pixels per DIP = Xft.dpi / 96, with Xft.dpi read afresh from the
// root window's RESOURCE_MANAGER property (what GTK and the platform layer use; XGetDefault
// would cache it). 96 when the resource is absent or malformed.
#pragma once

namespace qs::ui {

inline constexpr double kBaseDPI = 96;

// Reads RESOURCE_MANAGER of the default screen's root window of an Xlib Display; 96 when
// unset.
double ReadXftDPI(struct _XDisplay* dpy);

}  // namespace qs::ui
