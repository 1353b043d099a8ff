/*
 * Builds a menu as an ordered list of items, check items and separators through chainable calls.
 * choose runs the entry at an index. It refuses an index past the end, a separator or a disabled
 * entry. indexOf finds the first non-separator entry with a given label.
 */
#include "toolkit/view/menu.h"

namespace qs::ui {

Menu& Menu::item(std::string label, std::function<void()> action, bool enabled) {
  entries_.push_back({MenuEntry::Type::Item, std::move(label), false, enabled, std::move(action)});
  return *this;
}

Menu& Menu::check(std::string label, bool checked, std::function<void()> action, bool enabled) {
  entries_.push_back({MenuEntry::Type::Check, std::move(label), checked, enabled, std::move(action)});
  return *this;
}

Menu& Menu::separator() {
  entries_.push_back({.type = MenuEntry::Type::Separator});
  return *this;
}

// Returns true for an enabled entry even when it has no action to run.
bool Menu::choose(size_t index) const {
  if (index >= entries_.size()) return false;
  const MenuEntry& e = entries_[index];
  if (e.type == MenuEntry::Type::Separator || !e.enabled) return false;
  if (e.action) e.action();
  return true;
}

// The first matching label wins, and -1 means none matched.
int Menu::indexOf(std::string_view label) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].type != MenuEntry::Type::Separator && entries_[i].label == label) return int(i);
  return -1;
}

}  // namespace qs::ui
