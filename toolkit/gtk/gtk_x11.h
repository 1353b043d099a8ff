// The few X11 facts the GTK host needs, kept apart because Xlib's macros (Status, KeyPress,
// None) clash with the toolkit's names.
#pragma once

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

}  // namespace qs::ui
