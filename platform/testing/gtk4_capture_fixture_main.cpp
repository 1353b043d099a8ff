// A GTK 4 window with known text in a text view, for the accessibility capture tests: GTK 4 answers
// no point query and gives character extents in window coordinates only. Prints one line per word
// of the text, "word <text> <x> <y> <w> <h>" (root pixels, from the text's own layout), then
// "window <xid>" and "ready". Options: --text T (the view holds T), --at X Y (the window's place).
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kText =
    "The quick brown fox jumps over the lazy dog. It sleeps now.\n"
    "Second paragraph here.\n"
    "中文测试句子。\n"
    "日本語のテキストです。";

GtkWidget* g_window;
GtkWidget* g_view;
std::string g_text = kText;
int g_x = -1, g_y = -1;
bool g_reported = false;

bool IsSpace(gunichar c) {
  return g_unichar_isspace(c) != 0;
}

// The root position of a buffer offset's character box corner.
void RootOf(GtkTextView* view, int bx, int by, int sx, int sy, double* x, double* y) {
  int wx = 0, wy = 0;
  gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, bx, by, &wx, &wy);
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(wx), static_cast<float>(wy)), out;
  if (!gtk_widget_compute_point(GTK_WIDGET(view), g_window, &in, &out)) out = in;
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(g_window), &tx, &ty);
  *x = sx + tx + out.x;
  *y = sy + ty + out.y;
}

gboolean Report(gpointer) {
  if (g_reported) return G_SOURCE_REMOVE;
  g_reported = true;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(g_window));
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Window xid = gdk_x11_surface_get_xid(surface);
  int sx = 0, sy = 0;
  Window child;
  XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &sx, &sy, &child);
  GtkTextView* view = GTK_TEXT_VIEW(g_view);
  GtkTextBuffer* buf = gtk_text_view_get_buffer(view);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(buf, &it);
  while (!gtk_text_iter_is_end(&it)) {
    if (IsSpace(gtk_text_iter_get_char(&it))) {
      gtk_text_iter_forward_char(&it);
      continue;
    }
    GtkTextIter end = it;
    while (!gtk_text_iter_is_end(&end) && !IsSpace(gtk_text_iter_get_char(&end)))
      gtk_text_iter_forward_char(&end);
    GtkTextIter last = end;
    gtk_text_iter_backward_char(&last);
    GdkRectangle r1, r2;
    gtk_text_view_get_iter_location(view, &it, &r1);
    gtk_text_view_get_iter_location(view, &last, &r2);
    double x1, y1, x2, y2;
    RootOf(view, r1.x, r1.y, sx, sy, &x1, &y1);
    RootOf(view, r2.x + r2.width, r2.y + r2.height, sx, sy, &x2, &y2);
    char* word = gtk_text_buffer_get_text(buf, &it, &end, FALSE);
    std::printf("word %s %d %d %d %d\n", word, static_cast<int>(x1), static_cast<int>(y1),
                static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    g_free(word);
    it = end;
  }
  std::printf("window %lu\nready\n", static_cast<unsigned long>(xid));
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void OnMapped(GtkWidget* window, gpointer) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Window xid = gdk_x11_surface_get_xid(surface);
  // GTK 4 places no window itself; with no window manager the fixture takes the focus too (with
  // one, the window may not be viewable yet, and the manager gives the focus).
  GdkDisplay* display = gdk_surface_get_display(surface);
  gdk_x11_display_error_trap_push(display);
  if (g_x >= 0) XMoveWindow(dpy, xid, g_x, g_y);
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display);
  g_timeout_add(300, Report, nullptr);
}

void OnActivate(GtkApplication* app, gpointer) {
  g_window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(g_window), "gtk4 capture fixture");
  gtk_window_set_default_size(GTK_WINDOW(g_window), 700, 300);
  // A title bar of its own, as GNOME's programs have: the window's surface then holds a margin
  // around what GTK calls the window.
  gtk_window_set_titlebar(GTK_WINDOW(g_window), gtk_header_bar_new());
  g_view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(g_view), FALSE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(g_view), 6);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(g_view), 4);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), g_text.c_str(), -1);
  gtk_window_set_child(GTK_WINDOW(g_window), g_view);
  g_signal_connect(g_window, "map", G_CALLBACK(OnMapped), nullptr);
  gtk_window_present(GTK_WINDOW(g_window));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--text" && i + 1 < argc) {
      g_text = argv[++i];
    } else if (a == "--at" && i + 2 < argc) {
      g_x = std::atoi(argv[++i]);
      g_y = std::atoi(argv[++i]);
    }
  }
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(OnActivate), nullptr);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
