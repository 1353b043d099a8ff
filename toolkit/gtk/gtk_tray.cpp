// The tray item as a StatusNotifierItem through libayatana-appindicator3, which falls back
// to the older tray protocol by itself. The library has no tooltip: the title stands in.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <unordered_map>

#include "toolkit/host/tray.h"

namespace qs::ui {
namespace {

// "Ctrl+," -> the key and modifiers GTK shows beside a menu label.
bool parseAccel(const std::string& text, guint* key, GdkModifierType* mods) {
  *key = 0;
  *mods = GdkModifierType(0);
  // Every part before the last "+" must be a modifier. For example, "Ctrl+Shift+P" gives
  // Control|Shift with the key P. In "Ctrl++" the second "+" ends the string, so the key is "+".
  // An unknown modifier makes the whole text fail.
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // A trailing "+" is the key itself.
    if (plus == std::string::npos || plus + 1 == text.size()) break;
    std::string m = text.substr(start, plus - start);
    if (m == "Ctrl" || m == "CmdOrCtrl")
      *mods = GdkModifierType(*mods | GDK_CONTROL_MASK);
    else if (m == "Shift")
      *mods = GdkModifierType(*mods | GDK_SHIFT_MASK);
    else if (m == "Alt")
      *mods = GdkModifierType(*mods | GDK_MOD1_MASK);
    else
      return false;
    start = plus + 1;
  }
  // The key comes from its single character, or else from a GDK keyval name. An empty key fails.
  std::string k = text.substr(start);
  if (k.empty()) return false;
  *key = k.size() == 1 ? gdk_unicode_to_keyval(gunichar(static_cast<unsigned char>(k[0])))
                       : gdk_keyval_from_name(k.c_str());
  // Also fails when the name matches no keyval.
  return *key != 0 && *key != GDK_KEY_VoidSymbol;
}

class DesktopTray : public TrayIcon {
 public:
  DesktopTray(const std::string& id, std::function<void(bool)> shown) : shown_(std::move(shown)) {
    // The icon name stays empty until setIconFile sets one.
    ind_ = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(ind_, APP_INDICATOR_STATUS_ACTIVE);
    // The library signals whether a tray host took the item. The shown callback gets that answer.
    g_signal_connect(ind_, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean ok, gpointer self) {
                       static_cast<DesktopTray*>(self)->report(ok);
                     }),
                     this);
    // No host answering within a few seconds counts as not shown.
    timer_ = g_timeout_add_seconds(
        3,
        +[](gpointer self) -> gboolean {
          auto* t = static_cast<DesktopTray*>(self);
          // timer_ is cleared first, so the destructor does not remove a source that has already
          // ended.
          t->timer_ = 0;
          // Reports false only when connection-changed has not reported yet. A later
          // connection-changed can still call shown_.
          if (!t->reported_) t->report(false);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // The timer is removed and the handlers disconnected before the unref, so no callback can reach
  // this object after it is destroyed.
  ~DesktopTray() override {
    if (timer_) g_source_remove(timer_);
    g_signal_handlers_disconnect_by_data(ind_, this);
    g_object_unref(ind_);
    if (menu_) g_object_unref(menu_);
    g_object_unref(accelGroup_);
  }

  // entries_ is stored before building because the menu items keep pointers into it. items_ and
  // accels_ point at the old menu's widgets, so they are emptied before the rebuild.
  void setMenu(std::vector<TrayEntry> entries) override {
    entries_ = std::move(entries);
    items_.clear();
    accels_.clear();
    if (menu_) g_object_unref(menu_);
    // Sinking the floating reference makes menu_ the owner, released on the next setMenu or in the
    // destructor.
    menu_ = GTK_MENU(g_object_ref_sink(build(entries_)));
    app_indicator_set_menu(ind_, menu_);
  }
  void setIconFile(const std::string& path) override {
    app_indicator_set_icon_full(ind_, path.c_str(), "Quillsnap");
  }
  void setTitle(const std::string& title) override { app_indicator_set_title(ind_, title.c_str()); }
  void setLabel(const std::string& id, const std::string& label) override {
    if (auto* w = item(id)) gtk_menu_item_set_label(GTK_MENU_ITEM(w), label.c_str());
  }
  void setEnabled(const std::string& id, bool enabled) override {
    if (auto* w = item(id)) gtk_widget_set_sensitive(w, enabled);
  }
  void setChecked(const std::string& id, bool checked) override {
    auto* w = item(id);
    if (!w || !GTK_IS_CHECK_MENU_ITEM(w)) return;
    // set_active emits activate. quiet_ makes the activate handler ignore it, so a change made in
    // code does not call onClick.
    quiet_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
    quiet_ = false;
  }
  void setAccel(const std::string& id, const std::string& accel) override {
    if (auto* w = item(id)) applyAccel(w, accel);
  }

 private:
  // The tray host draws the menu from what dbusmenu exports, which takes an entry's shortcut
  // from its accelerator in a group; the group belongs to no window, so no key is registered.
  void applyAccel(GtkWidget* w, const std::string& accel) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
    // Only items whose child is an accel label can show a shortcut. Separators and other items are
    // left alone.
    if (!GTK_IS_ACCEL_LABEL(label)) return;
    guint key = 0;
    GdkModifierType mods{};
    // Text that does not parse clears any previous shortcut instead of keeping it.
    if (!parseAccel(accel, &key, &mods)) key = 0;
    // The old accelerator is removed first, so an item never holds more than one.
    if (auto old = accels_.find(w); old != accels_.end()) {
      gtk_widget_remove_accelerator(w, accelGroup_, old->second.first, old->second.second);
      accels_.erase(old);
    }
    if (key) {
      gtk_widget_add_accelerator(w, "activate", accelGroup_, key, mods, GTK_ACCEL_VISIBLE);
      accels_[w] = {key, mods};
    }
    // A key of 0 clears the shortcut shown in the label.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }

  GtkWidget* item(const std::string& id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }

  // Builds submenus recursively from each entry's children. Every activate handler finds its entry
  // through a pointer into entries, which stays valid until the vector is replaced.
  GtkWidget* build(std::vector<TrayEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (auto& e : entries) {
      GtkWidget* w = nullptr;
      switch (e.kind) {
        case TrayKind::Separator:
          w = gtk_separator_menu_item_new();
          break;
        case TrayKind::Check:
          w = gtk_check_menu_item_new_with_label(e.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), e.checked);
          break;
        default:
          w = gtk_menu_item_new_with_label(e.label.c_str());
          break;
      }
      // A submenu item is first created as a plain labelled item, then given its child menu.
      if (e.kind == TrayKind::Submenu) gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), build(e.children));
      if (e.kind != TrayKind::Separator) {
        gtk_widget_set_sensitive(w, e.enabled);
        if (!e.accel.empty()) applyAccel(w, e.accel);
        if (e.onClick) {
          // After the default handler, so a check item already shows its new state.
          g_object_set_data(G_OBJECT(w), "qs-entry", &e);
          g_signal_connect_after(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                                   auto* t = static_cast<DesktopTray*>(self);
                                   if (t->quiet_) return;
                                   auto* entry =
                                       static_cast<TrayEntry*>(g_object_get_data(G_OBJECT(mi), "qs-entry"));
                                   if (entry && entry->onClick) {
                                     // The copy keeps the function alive even if it calls setMenu,
                                     // which frees the entry it came from.
                                     auto fn = entry->onClick;
                                     fn();
                                   }
                                 }),
                                 this);
        }
      }
      // An id repeated later in the menu overwrites the earlier entry in items_.
      if (!e.id.empty()) items_[e.id] = w;
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    return menu;
  }

  void report(bool ok) {
    reported_ = true;
    if (shown_) shown_(ok);
  }

  AppIndicator* ind_ = nullptr;
  GtkMenu* menu_ = nullptr;
  // The group is never attached to a window, so it only feeds the labels that dbusmenu exports.
  GtkAccelGroup* accelGroup_ = gtk_accel_group_new();
  // Remembers each item's current key and modifiers, so setAccel can remove them before adding new
  // ones.
  std::unordered_map<GtkWidget*, std::pair<guint, GdkModifierType>> accels_;
  std::vector<TrayEntry> entries_;
  std::unordered_map<std::string, GtkWidget*> items_;
  std::function<void(bool)> shown_;
  guint timer_ = 0;
  bool reported_ = false;
  bool quiet_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTray(const std::string& id, std::function<void(bool shown)> shown) {
  return std::make_unique<DesktopTray>(id, std::move(shown));
}

}  // namespace qs::ui
