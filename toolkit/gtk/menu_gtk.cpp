/*
 * Builds a GtkMenu from a Menu, pops it up below a rectangle and runs the chosen entry. The Menu
 * and the after callback live in a Popup hung on the GtkMenu and freed with it; each item carries
 * its index, and the attach widget records its open menu. Activation finds the Popup through the
 * menu and calls choose with the item's index. Deactivation clears the record and destroys the
 * menu from an idle callback, while CloseMenuOf drops the Popup first so no entry runs.
 */
#include "toolkit/gtk/menu_gtk.h"

#include "toolkit/gtk/gtk_host.h"

namespace qs::ui {

namespace {

struct Popup {
  Menu menu;
  std::function<void()> after;
};

constexpr const char* kPopupKey = "qs-popup";
constexpr const char* kIndexKey = "qs-index";
constexpr const char* kOpenKey = "qs-open-menu";

void onActivate(GtkMenuItem* item, gpointer menu) {
  auto* p = static_cast<Popup*>(g_object_get_data(G_OBJECT(menu), kPopupKey));
  // Null once CloseMenuOf has dropped the Popup.
  if (!p) return;
  size_t i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), kIndexKey));
  // after runs only when choose reports that an entry's action ran.
  if (p->menu.choose(i) && p->after) p->after();
}

// GTK sends deactivate before the chosen item's activate: destroy the menu only afterwards.
void onDeactivate(GtkMenuShell* shell, gpointer attach) {
  // Cleared only if it still names this menu, so a newer menu's record stays.
  if (g_object_get_data(G_OBJECT(attach), kOpenKey) == shell)
    g_object_set_data(G_OBJECT(attach), kOpenKey, nullptr);
  // The extra reference keeps the shell alive until the idle callback, which releases it.
  g_object_ref(shell);
  g_idle_add(
      +[](gpointer m) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(m));
        g_object_unref(m);
        return G_SOURCE_REMOVE;
      },
      shell);
}

}  // namespace

void PopupMenu(GtkWidget* attach, GdkWindow* anchor, const GdkRectangle& rect, Menu menu,
               std::function<void()> after, const GdkEvent* trigger) {
  GtkWidget* gm = gtk_menu_new();
  // Deleted by the destroy notify when the menu is finalized or the key is overwritten.
  auto* p = new Popup{std::move(menu), std::move(after)};
  g_object_set_data_full(
      G_OBJECT(gm), kPopupKey, p, +[](gpointer d) { delete static_cast<Popup*>(d); });
  const auto& entries = p->menu.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    GtkWidget* item = nullptr;
    switch (e.type) {
      case MenuEntry::Type::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Type::Check:
        item = gtk_check_menu_item_new_with_label(e.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
        break;
      case MenuEntry::Type::Item:
        item = gtk_menu_item_new_with_label(e.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, e.enabled);
    // The index rides as a pointer-sized value; onActivate turns it back into a position in
    // entries.
    g_object_set_data(G_OBJECT(item), kIndexKey, GSIZE_TO_POINTER(i));
    if (e.type != MenuEntry::Type::Separator) g_signal_connect(item, "activate", G_CALLBACK(onActivate), gm);
    gtk_menu_shell_append(GTK_MENU_SHELL(gm), item);
  }
  gtk_widget_show_all(gm);
  gtk_menu_attach_to_widget(GTK_MENU(gm), attach, nullptr);
  g_signal_connect(gm, "deactivate", G_CALLBACK(onDeactivate), attach);
  // Replaces any earlier record; OpenMenuOf and CloseMenuOf read it.
  g_object_set_data(G_OBJECT(attach), kOpenKey, gm);
  // The menu's top-left corner goes to the rectangle's bottom-left corner.
  gtk_menu_popup_at_rect(GTK_MENU(gm), anchor, &rect, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
}

void CloseMenuOf(GtkWidget* attach) {
  GtkMenu* m = OpenMenuOf(attach);
  if (!m) return;
  g_object_set_data(G_OBJECT(m), kPopupKey, nullptr);  // frees the entries and their actions
  // Cleared before destroying, so the attach widget never names a destroyed menu.
  g_object_set_data(G_OBJECT(attach), kOpenKey, nullptr);
  gtk_widget_destroy(GTK_WIDGET(m));
}

GtkMenu* OpenMenuOf(GtkWidget* attach) {
  auto* m = g_object_get_data(G_OBJECT(attach), kOpenKey);
  return m ? GTK_MENU(m) : nullptr;
}

}  // namespace qs::ui
