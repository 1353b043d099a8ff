// Element menus: a menu attached to an element, built by its builder only when it opens (so
// checks and enabled states are current), then shown by the window: a native GtkMenu at the
// element's rectangle on the GTK host, a record that a test chooses from on the headless one.
// UI thread only; an entry's action runs on the UI thread after the menu closed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/view/geometry.h"

namespace qs::ui {

struct MenuEntry {
  enum class Type { Item, Check, Separator };
  Type type = Type::Item;
  std::string label{};
  bool checked = false;
  bool enabled = true;
  std::function<void()> action{};
};

class Menu {
 public:
  Menu& item(std::string label, std::function<void()> action, bool enabled = true);
  Menu& check(std::string label, bool checked, std::function<void()> action, bool enabled = true);
  Menu& separator();

  const std::vector<MenuEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // Runs the entry's action when it can be chosen (not a separator, enabled). True if it ran.
  bool choose(size_t index) const;
  // The first entry with this label, or -1.
  int indexOf(std::string_view label) const;

 private:
  std::vector<MenuEntry> entries_;
};

using MenuBuilder = std::function<void(Menu&)>;

// What opens an element's menu.
enum class MenuOn { Click, RightClick };

// How a window shows an opened menu: anchored below the rectangle (window DIP).
using MenuOpener = std::function<void(Menu menu, Rect anchor)>;

}  // namespace qs::ui
