/*
 * Builds a menu as an ordered list of entries and runs an entry chosen by index. It also opens
 * menus for elements clicked this frame: Ref::menu queues the element's id with a builder.
 * View::openMenus later builds each menu and hands it, with the element's rect, to the view's
 * opener.
 */
#include "toolkit/menu.h"

#include "toolkit/frame.h"
#include "toolkit/view.h"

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

// Returns false for an index out of range, a separator or a disabled entry; an enabled entry
// without an action still counts as chosen.
bool Menu::choose(size_t index) const {
  if (index >= entries_.size()) return false;
  const MenuEntry& e = entries_[index];
  if (e.type == MenuEntry::Type::Separator || !e.enabled) return false;
  if (e.action) e.action();
  return true;
}

int Menu::indexOf(std::string_view label) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].type != MenuEntry::Type::Separator && entries_[i].label == label) return int(i);
  return -1;
}

const Ref& Ref::menu(MenuBuilder builder, MenuOn on) const {
  // Only the chosen kind of click queues the builder, so a frame without that click adds nothing.
  bool open = on == MenuOn::Click ? clicked() : rightClicked();
  if (open && builder) frame_->view_.menus_.emplace_back(id(), std::move(builder));
  return *this;
}

// After layout, so the menu sits at the element's place in this frame.
void View::openMenus() {
  // Moving the queue out first lets a builder or opener queue new menus for a later pass without
  // disturbing this loop.
  auto menus = std::move(menus_);
  menus_.clear();
  for (auto& [id, build] : menus) {
    auto it = index_.find(id);
    // An element missing from this frame's index, or a missing opener, drops its menu; an empty
    // built menu is not opened either.
    if (it == index_.end() || !menuOpener_) continue;
    Menu m;
    build(m);
    if (!m.empty()) menuOpener_(std::move(m), els_[it->second].rect);
  }
}

}  // namespace qs::ui
