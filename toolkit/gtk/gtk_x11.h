// The few X11 facts the GTK host needs, kept apart because Xlib's macros (Status, KeyPress,
// None) clash with the toolkit's names.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdint>

namespace qs::ui {

// Xft.dpi of the default display (96 when unset or not on X11).
double DisplayDPI();
// The X server's current time for a window (for focus requests), or GDK_CURRENT_TIME.
uint32_t ServerTime(GdkWindow* w);
// The window that has the keyboard focus now when it is not w (0 for none, or not on X11).
unsigned long FocusedWindow(GdkWindow* w);
// Whether a window other than w's top level (or one inside it) has the keyboard focus; false
// when none has it, the root or the pointer's window has it, or not on X11.
bool FocusElsewhere(GdkWindow* w);
// Gives the focus back to a window that had it before a panel took it, when it is still
// viewable (without a window manager, an unmapped panel's focus would fall to the root).
void RestoreFocus(GdkWindow* w, unsigned long previous);
// The window that owns the CLIPBOARD selection now (0 for none, or not on X11).
unsigned long ClipboardOwner();
// A copy of an ARGB32 image surface kept in the X server, for painting onto `target` (an X
// surface of the same display) without sending the pixels again; null when the target is not
// an X surface. The pixels go by a plain image request, not through the drawing library's pool
// of shared-memory segments, which would keep a segment of the picture's size for good.
cairo_surface_t* ServerCopy(cairo_surface_t* target, cairo_surface_t* image);

}  // namespace qs::ui
