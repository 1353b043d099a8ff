// A drop-down select in a real GTK window: a synthetic click opens the native menu and a click
// on one of its entries reaches the change function.
#include <gtest/gtest.h>

#include "app/ui/style.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_pump.h"
#include "toolkit/gtk/menu_gtk.h"

// Xlib last: its macros (Status, None) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef Status

namespace qs::app {
namespace {

using ui::ClickAt;
using ui::PumpFor;
using ui::PumpUntil;

// The screen point (physical pixels) at the centre of a widget.
std::pair<int, int> centreOf(GtkWidget* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
  int k = gtk_widget_get_scale_factor(w);
  return {(ox + a.x + a.width / 2) * k, (oy + a.y + a.height / 2) * k};
}

TEST(MenuSelectDisplay, ChoosingAnEntryCallsTheChangeFunction) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ui::GtkHost host("app.quillsnap.app-test");
  ASSERT_TRUE(host.init());
  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int ev, er, maj, min;
  ASSERT_TRUE(XTestQueryExtension(dpy, &ev, &er, &maj, &min));

  std::string value = "英语";
  std::vector<std::string> changes;
  auto win = host.createWindow({.title = "select", .w = 240, .h = 120, .resizable = false, .centered = false},
                               [&](ui::Frame& f) {
                                 const Palette p = paletteFor(f.theme());
                                 f.column({.pad = 20, .grow = 1, .bg = p.window}, [&] {
                                   menuSelect(f, "lang", "目标语言", value,
                                              [&](const std::string& v) {
                                                changes.push_back(v);
                                                value = v;
                                              },
                                              140, p, {"英语", "日语", "法语"});
                                 });
                               });
  win->setFrame({60, 60, 240, 120});
  win->show();
  GtkWidget* top = ui::NativeWidget(*win);
  GtkWidget* area = gtk_bin_get_child(GTK_BIN(top));
  ASSERT_TRUE(PumpUntil([&] {
    const ui::Element* e = win->view().find("lang");
    return gtk_widget_get_mapped(area) && e && !e->rect.empty();
  }));
  PumpFor(100);

  ui::Rect b = win->view().find("lang")->rect;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  int k = gtk_widget_get_scale_factor(area);
  double s = ui::DIPToGtk(host, area) * k;
  ClickAt(ox * k + int(b.center().x * s), oy * k + int(b.center().y * s));

  GtkMenu* menu = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    menu = ui::OpenMenuOf(top);
    return menu && gtk_widget_get_mapped(GTK_WIDGET(menu));
  })) << "the select's menu did not open";
  // Below the select, at its left edge.
  int mx = 0, my = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))), &mx, &my);
  EXPECT_NEAR(mx * k, ox * k + b.x * s, 8);
  EXPECT_NEAR(my * k, oy * k + b.bottom() * s, 8);
  GtkWidget* entry = nullptr;
  int checked = 0;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* i = items; i; i = i->next) {
    GtkWidget* item = GTK_WIDGET(i->data);
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) ++checked;
    if (std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(item))) == "日语") entry = item;
  }
  g_list_free(items);
  EXPECT_EQ(checked, 1);
  ASSERT_NE(entry, nullptr);
  // GTK takes a release soon after the menu opened as the end of the opening click.
  PumpFor(600);
  auto [x, y] = centreOf(entry);
  ClickAt(x, y);

  ASSERT_TRUE(PumpUntil([&] { return !changes.empty(); })) << "the change function was not called";
  EXPECT_EQ(changes, std::vector<std::string>{"日语"});
  EXPECT_TRUE(PumpUntil([&] { return ui::OpenMenuOf(top) == nullptr; }));
  EXPECT_TRUE(PumpUntil([&] { return win->view().find("lang") && value == "日语"; }));
  win->close();
  PumpFor(50);
}

}  // namespace
}  // namespace qs::app
