// A sidebar of titled sections whose items (icon, label, count badge) select a page: the
// item whose id equals the bound string is shown selected, a click selects another. Items
// are keyed by their id. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct SidebarItem {
  std::string id;
  std::string label;
  SvgIcon icon{};
  int badge = 0;  // shown when at least 1
};

struct SidebarSection {
  std::string title;  // empty: no heading
  std::vector<SidebarItem> items;
};

struct SidebarOptions {
  Style style{};  // the scrolling column (width, grow, background)
  std::optional<Color> selectedBg{}, hoverBg{}, iconColor{}, titleColor{}, badgeBg{}, badgeColor{};
};

class SidebarRef : public Ref {
 public:
  SidebarRef() = default;
  SidebarRef(const Ref& r, bool changed) : Ref(r), changed_(changed) {}
  bool changed() const { return changed_; }  // a click chose another item this frame

 private:
  bool changed_ = false;
};

SidebarRef Sidebar(Frame& f, std::string_view key, std::string& selected,
                   const std::vector<SidebarSection>& sections, const SidebarOptions& o = {});

}  // namespace qs::ui
