// A GTK window at the top-left of the screen with known text in a label and a text view, for the
// accessibility capture tests. Takes the focus, then prints one line per target word:
// "word <text> <x> <y> <w> <h>" (root pixels), "window <xid>", and "ready".
// Options: --text T (the view holds T; every word of it is a target), --at X Y, --iconify
// (minimised once the words are printed), --popup X Y (then an override-redirect window at X Y
// with the word "Popupword"), --notebook shown|hidden (the view sits in the first
// page of a notebook with its tabs shown or hidden, a second page behind it).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kLabel = "Labels can be read as well.";
constexpr const char* kText =
    "The quick brown fox jumps over the lazy dog. It sleeps now.\n"
    "Second paragraph here.\n"
    "中文测试句子。\n"
    "日本語のテキストです。";
// Targets in the text view: (rune offset, rune length).
struct Target {
  int Offset, Length;
};
constexpr Target kViewWords[] = {{10, 5}, {60, 6}, {85, 2}, {95, 4}, {55, 4}};

// Every run of non-spaces of an ASCII text.
std::vector<Target> WordsOf(const char* text) {
  std::vector<Target> out;
  int n = static_cast<int>(std::strlen(text));
  for (int i = 0; i < n;) {
    while (i < n && text[i] == ' ') ++i;
    int s = i;
    while (i < n && text[i] != ' ' && text[i] != '\n') ++i;
    if (i > s) out.push_back({s, i - s});
    if (i < n && text[i] == '\n') ++i;
  }
  return out;
}

GtkWidget* g_label;
GtkWidget* g_view;
GtkWidget* g_window;
const char* g_text = nullptr;
bool g_iconify = false;
int g_popupX = -1, g_popupY = 0;

void PrintRect(const char* word, int x, int y, int w, int h) {
  std::printf("word %s %d %d %d %d\n", word, x, y, w, h);
}

void Origin(GtkWidget* w, int* x, int* y) {
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(w)), x, y);
  int tx = 0, ty = 0;
  gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &tx, &ty);
  *x += tx;
  *y += ty;
}

gboolean OnPopupMapped(GtkWidget* popup, GdkEvent*, gpointer) {
  int x, y;
  gdk_window_get_origin(gtk_widget_get_window(popup), &x, &y);
  PrintRect("Popupword", x, y, gtk_widget_get_allocated_width(popup), gtk_widget_get_allocated_height(popup));
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

// An override-redirect window over the others, as menus and tooltips are.
void ShowPopup() {
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(popup), g_popupX, g_popupY);
  gtk_container_add(GTK_CONTAINER(popup), gtk_label_new("Popupword"));
  g_signal_connect(popup, "map-event", G_CALLBACK(OnPopupMapped), nullptr);
  gtk_widget_show_all(popup);
}

gboolean Report(gpointer) {
  // The label's "can": bytes 7..10.
  int lx, ly;
  Origin(g_label, &lx, &ly);
  int ox, oy;
  gtk_label_get_layout_offsets(GTK_LABEL(g_label), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(g_label, &a);
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(g_label));
  PangoRectangle p1, p2;
  pango_layout_index_to_pos(layout, 7, &p1);
  pango_layout_index_to_pos(layout, 10, &p2);
  // Layout offsets are in the label's parent window coordinates.
  int wx, wy;
  gdk_window_get_origin(gtk_widget_get_window(g_label), &wx, &wy);
  PrintRect("can", wx + ox + PANGO_PIXELS(p1.x), wy + oy + PANGO_PIXELS(p1.y), PANGO_PIXELS(p2.x - p1.x),
            PANGO_PIXELS(p1.height));

  GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
  int vx, vy;
  gdk_window_get_origin(gtk_text_view_get_window(GTK_TEXT_VIEW(g_view), GTK_TEXT_WINDOW_TEXT), &vx, &vy);
  std::vector<Target> targets(std::begin(kViewWords), std::end(kViewWords));
  if (g_text) targets = WordsOf(g_text);
  for (auto t : targets) {
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(buf, &s, t.Offset);
    gtk_text_buffer_get_iter_at_offset(buf, &e, t.Offset + t.Length);
    char* word = gtk_text_buffer_get_text(buf, &s, &e, FALSE);
    GdkRectangle r1, r2;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(g_view), &s, &r1);
    GtkTextIter last = e;
    gtk_text_iter_backward_char(&last);
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(g_view), &last, &r2);
    int x1, y1, x2, y2;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(g_view), GTK_TEXT_WINDOW_TEXT, r1.x, r1.y, &x1, &y1);
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(g_view), GTK_TEXT_WINDOW_TEXT, r2.x + r2.width,
                                          r2.y + r2.height, &x2, &y2);
    PrintRect(word, vx + x1, vy + y1, x2 - x1, y2 - y1);
    g_free(word);
  }
  std::printf("window %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(g_window)));
  if (g_iconify) {
    gtk_window_iconify(GTK_WINDOW(g_window));
  } else if (g_popupX >= 0) {
    ShowPopup();
  } else {
    std::printf("ready\n");
  }
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean OnState(GtkWidget*, GdkEventWindowState* e, gpointer) {
  if (g_iconify && (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return FALSE;
}

gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer) {
  // No window manager in the test display: take the focus ourselves.
  GdkWindow* w = gtk_widget_get_window(window);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
  g_timeout_add(200, Report, nullptr);
  return FALSE;
}

GtkWidget* TextView(const char* text) {
  GtkWidget* v = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(v), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(v)), text, -1);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int x = 0, y = 0;
  const char* notebook = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--text" && i + 1 < argc) {
      g_text = argv[++i];
    } else if (a == "--at" && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    } else if (a == "--popup" && i + 2 < argc) {
      g_popupX = std::atoi(argv[++i]);
      g_popupY = std::atoi(argv[++i]);
    } else if (a == "--iconify") {
      g_iconify = true;
    } else if (a == "--notebook" && i + 1 < argc) {
      notebook = argv[++i];
    }
  }
  GtkWidget* window = g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "capture fixture");
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 300);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  g_label = gtk_label_new(kLabel);
  gtk_label_set_xalign(GTK_LABEL(g_label), 0);
  g_view = TextView(g_text ? g_text : kText);
  gtk_box_pack_start(GTK_BOX(box), g_label, FALSE, FALSE, 0);
  if (notebook) {
    GtkWidget* nb = gtk_notebook_new();
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(nb), std::strcmp(notebook, "shown") == 0);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), g_view);
    gtk_notebook_append_page(GTK_NOTEBOOK(nb), scroll, gtk_label_new("first.txt"));
    gtk_notebook_append_page(GTK_NOTEBOOK(nb), TextView("Behind the first page."),
                             gtk_label_new("second.txt"));
    gtk_box_pack_start(GTK_BOX(box), nb, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(box), g_view, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(OnState), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
