// A text input in a real GTK window, typed into through XTest: keys reach the view, and the
// input method (GTK's own simple context) composes and commits into the bound string.
#include <gtest/gtest.h>

#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_pump.h"
#include "toolkit/widgets/text_input.h"

// Xlib last: its macros (Status, None) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace qs::ui {
namespace {

void tap(::Display* dpy, KeySym sym, std::initializer_list<KeySym> mods = {}) {
  for (KeySym m : mods) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), True, 0);
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), True, 0);
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), False, 0);
  for (KeySym m : mods) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), False, 0);
  XFlush(dpy);
}

TEST(GtkHostDisplayInput, TypedKeysAndInputMethodCommitsChangeTheBoundString) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  static GtkHost* host = [] {
    auto* h = new GtkHost("app.quillsnap.input-test");
    return h->init() ? h : nullptr;
  }();
  ASSERT_NE(host, nullptr);
  g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);

  std::string text;
  std::string composing;
  FocusHandle handle;
  handle.focus();
  auto win = host->createWindow(
      {.title = "input", .w = 300, .h = 80, .resizable = false, .centered = false}, [&](Frame& f) {
        f.column({.pad = 20}, [&] { TextInput(f, "in", text, {.handle = &handle, .style = {.w = 260}}); });
        composing = f.view().preedit();
      });
  win->setFrame({60, 60, 300, 80});
  win->show();
  GtkWidget* top = NativeWidget(*win);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top) && handle.focused(); }));
  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int ev, er, maj, min;
  ASSERT_TRUE(XTestQueryExtension(dpy, &ev, &er, &maj, &min));
  // No window manager under Xvfb: give the window the keyboard ourselves.
  XSetInputFocus(dpy, GDK_WINDOW_XID(gtk_widget_get_window(top)), RevertToParent, CurrentTime);
  XFlush(dpy);
  PumpFor(100);

  for (KeySym k : {XK_a, XK_b, XK_BackSpace, XK_c}) tap(dpy, k);
  ASSERT_TRUE(PumpUntil([&] { return text == "ac"; })) << "got \"" << text << "\"";

  // Ctrl+Shift+U, hex digits, Space: the simple input method composes, then commits 中.
  tap(dpy, XK_u, {XK_Control_L, XK_Shift_L});
  for (KeySym k : {XK_4, XK_e, XK_2, XK_d}) tap(dpy, k);
  EXPECT_TRUE(PumpUntil([&] { return !composing.empty(); })) << "the composing text reaches the view";
  EXPECT_EQ(text, "ac") << "not committed yet";
  tap(dpy, XK_space);
  ASSERT_TRUE(PumpUntil([&] { return text == "ac中"; })) << "got \"" << text << "\"";
  EXPECT_TRUE(PumpUntil([&] { return composing.empty(); }));
  win->close();
}

}  // namespace
}  // namespace qs::ui
