/*
 * Sets window-manager hints so the program's windows stay out of the keyboard focus, or lets a
 * panel take it. Each public call opens its own connection, runs its work under TrapXErrors and
 * closes it; window id 0 or a failed connection does nothing. Popups and overlays are marked as
 * taking no input, typed, and asked to stay above and off taskbar and pager.
 */
#include "platform/screen/window_prep.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

#include "platform/x11_connection.h"

namespace qs::platform {

namespace {

void WithDisplay(NativeWindow w, const std::function<void(Display*, Window)>& f) {
  if (w == 0) return;
  Display* dpy = OpenOwnDisplay();
  if (!dpy) return;
  TrapXErrors(dpy, [&] { f(dpy, static_cast<Window>(w)); });
  CloseOwnDisplay(dpy);
}

void SetInputHint(Display* dpy, Window w, bool takesInput) {
  // Read-modify-write keeps the window's other hints; with none set, the struct stays zeroed.
  XWMHints* old = XGetWMHints(dpy, w);
  XWMHints hints{};
  if (old) {
    hints = *old;
    XFree(old);
  }
  // Without InputHint in flags the window manager ignores the input field.
  hints.flags |= InputHint;
  hints.input = takesInput ? True : False;
  XSetWMHints(dpy, w, &hints);
}

Atom A(Display* dpy, const char* name) {
  return XInternAtom(dpy, name, False);
}

void Prepare(Display* dpy, Window w, const char* type) {
  SetInputHint(dpy, w, false);
  Atom t = A(dpy, type);
  XChangeProperty(dpy, w, A(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&t), 1);
  Atom states[] = {A(dpy, "_NET_WM_STATE_ABOVE"), A(dpy, "_NET_WM_STATE_SKIP_TASKBAR"),
                   A(dpy, "_NET_WM_STATE_SKIP_PAGER")};
  // Read by the window manager when the window is mapped.
  XChangeProperty(dpy, w, A(dpy, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 3);
}

}  // namespace

// on means takes no input, so the hint is its negation.
void setNoActivate(NativeWindow w, bool on) {
  WithDisplay(w, [on](Display* dpy, Window win) { SetInputHint(dpy, win, !on); });
}

void PreparePopup(NativeWindow w) {
  WithDisplay(w, [](Display* dpy, Window win) { Prepare(dpy, win, "_NET_WM_WINDOW_TYPE_POPUP_MENU"); });
}

void PrepareOverlay(NativeWindow w) {
  WithDisplay(w, [](Display* dpy, Window win) { Prepare(dpy, win, "_NET_WM_WINDOW_TYPE_UTILITY"); });
}

void FocusPanel(NativeWindow w) {
  WithDisplay(w, [](Display* dpy, Window win) {
    SetInputHint(dpy, win, true);
    XWindowAttributes attrs;
    // Focusing an unmapped window is a BadMatch.
    if (XGetWindowAttributes(dpy, win, &attrs) && attrs.map_state == IsViewable)
      XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    // The activation request goes to the root window with the substructure masks, as EWMH clients
    // ask the window manager; it is sent even when the window is not viewable.
    ev.xclient.message_type = A(dpy, "_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager-like source: honoured by window managers
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  });
}

void ReleasePanel(NativeWindow w) {
  // Only the input hint changes; the focus is not handed elsewhere.
  setNoActivate(w, true);
}

}  // namespace qs::platform
