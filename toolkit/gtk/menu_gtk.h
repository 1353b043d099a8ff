// Element menus on GTK: a GtkMenu built from a Menu and popped up below a rectangle of a
// window, its entries' actions run when chosen.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "toolkit/view/menu.h"

namespace qs::ui {

// Pops the menu up below rect (in GTK pixels of anchor) and attaches it to the toplevel
// attach, so it goes away with that window. after runs once an entry's action ran (the window
// redraws then). trigger is the event that opened it (for the grab's device and time), or null.
void PopupMenu(GtkWidget* attach, GdkWindow* anchor, const GdkRectangle& rect, Menu menu,
               std::function<void()> after, const GdkEvent* trigger);

// Closes the open menu of the toplevel without running anything (its window goes away).
void CloseMenuOf(GtkWidget* attach);

// The menu PopupMenu last showed for this toplevel and has not yet closed, or null (tests).
GtkMenu* OpenMenuOf(GtkWidget* attach);

}  // namespace qs::ui
