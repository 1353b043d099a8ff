// A GTK window with a text view whose text "hello fixture world" has "fixture" selected (nothing
// selected with QS_FIXTURE_NO_SELECTION set) and holds the focus; prints "ready" once it has
// the focus, then "text: " and the whole text after each change. For the synthetic-copy and
// paste tests.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer) {
  static bool said = false;
  if (!said) {
    said = true;
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return FALSE;
}

gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer) {
  // No window manager in the test display: take the focus ourselves.
  GdkWindow* w = gtk_widget_get_window(window);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
  return FALSE;
}

void OnChanged(GtkTextBuffer* buf, gpointer) {
  GtkTextIter from, to;
  gtk_text_buffer_get_bounds(buf, &from, &to);
  gchar* text = gtk_text_buffer_get_text(buf, &from, &to, FALSE);
  std::printf("text: %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 100);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  GtkWidget* view = gtk_text_view_new();
  GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buf, "hello fixture world", -1);
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_offset(buf, &from, 6);
  gtk_text_buffer_get_iter_at_offset(buf, &to, 13);
  if (!std::getenv("QS_FIXTURE_NO_SELECTION")) gtk_text_buffer_select_range(buf, &from, &to);
  g_signal_connect(buf, "changed", G_CALLBACK(OnChanged), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
