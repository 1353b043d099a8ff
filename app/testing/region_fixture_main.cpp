// A window of known rendered text for the region display tests and benches, at (40, 40) on a
// light background in dark blue. Prints "para <x> <y> <w> <h>" (root pixels) per paragraph,
// then "ready". Options: --lines "A|B|C" --every MS shows one line at a time in a single
// paragraph, the next every MS milliseconds, printing "line <i>" as each appears;
// --on-signal waits for SIGUSR1, then shows the next line at once and goes on from there;
// --once stops at the last line; --size W H sets the window size (900 x 360 by default).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kParagraphs = {
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Every morning the baker opens his small shop at seven o'clock.",
};

std::vector<std::string> g_paras = kParagraphs;
std::vector<std::string> g_lines;
size_t g_line = 0;
int g_every = 0, g_w = 900, g_h = 360;
bool g_onSignal = false, g_once = false;
GtkWidget* g_area = nullptr;
constexpr int kX = 40, kY = 40, kMargin = 30, kGap = 40;

PangoLayout* layoutFor(GtkWidget* w, const std::string& text) {
  PangoLayout* l = gtk_widget_create_pango_layout(w, text.c_str());
  PangoFontDescription* fd = pango_font_description_from_string("DejaVu Sans 20px");
  pango_layout_set_font_description(l, fd);
  pango_font_description_free(fd);
  pango_layout_set_width(l, (g_w - 2 * kMargin) * PANGO_SCALE);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD);
  return l;
}

// Lays the paragraphs out from the top; calls f with each layout and its top.
template <class F>
void eachParagraph(GtkWidget* w, F f) {
  int y = kMargin;
  for (const auto& p : g_paras) {
    PangoLayout* l = layoutFor(w, p);
    f(l, y);
    int pw = 0, ph = 0;
    pango_layout_get_pixel_size(l, &pw, &ph);
    y += ph + kGap;
    g_object_unref(l);
  }
}

gboolean draw(GtkWidget* w, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 250 / 255.0, 240 / 255.0, 210 / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 30 / 255.0, 40 / 255.0, 120 / 255.0);
  eachParagraph(w, [&](PangoLayout* l, int y) {
    cairo_move_to(cr, kMargin, y);
    pango_cairo_show_layout(cr, l);
  });
  return TRUE;
}

gboolean report(gpointer) {
  eachParagraph(g_area, [](PangoLayout* l, int y) {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(l, &ink, &logical);
    std::printf("para %d %d %d %d\n", kX + kMargin + logical.x, kY + y + logical.y, logical.width,
                logical.height);
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean nextLine(gpointer) {
  g_line = (g_line + 1) % g_lines.size();
  g_paras = {g_lines[g_line]};
  gtk_widget_queue_draw(g_area);
  std::printf("line %zu\n", g_line);
  std::fflush(stdout);
  return g_once && g_line + 1 == g_lines.size() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

gboolean onSignal(gpointer) {
  if (nextLine(nullptr) == G_SOURCE_CONTINUE) g_timeout_add(guint(g_every), nextLine, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) {
      std::string all = argv[++i];
      size_t at = 0;
      while (true) {
        size_t bar = all.find('|', at);
        g_lines.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      g_paras = {g_lines[0]};
    } else if (!std::strcmp(argv[i], "--every") && i + 1 < argc) {
      g_every = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--on-signal")) {
      g_onSignal = true;
    } else if (!std::strcmp(argv[i], "--once")) {
      g_once = true;
    } else if (!std::strcmp(argv[i], "--size") && i + 2 < argc) {
      g_w = std::atoi(argv[++i]);
      g_h = std::atoi(argv[++i]);
    }
  }
  // Override-redirect: exactly where it is put, with or without a window manager.
  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(win), "region fixture");
  gtk_window_move(GTK_WINDOW(win), kX, kY);
  gtk_window_set_default_size(GTK_WINDOW(win), g_w, g_h);
  g_area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g_area, g_w, g_h);
  gtk_container_add(GTK_CONTAINER(win), g_area);
  g_signal_connect(g_area, "draw", G_CALLBACK(draw), nullptr);
  gtk_widget_show_all(win);
  g_timeout_add(300, report, nullptr);
  if (!g_lines.empty() && g_every > 0) {
    if (g_onSignal)
      g_unix_signal_add(SIGUSR1, onSignal, nullptr);
    else
      g_timeout_add(guint(g_every), nextLine, nullptr);
  }
  gtk_main();
  return 0;
}
