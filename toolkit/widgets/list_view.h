// A vertical list bound to the caller's selection index: one row per item, built by the
// caller; a click selects a row and focuses the list, and while focused Up, Down, Home, End,
// PageUp and PageDown move the selection and scroll it into view. The selection is clamped
// to the items every frame (-1 for none). UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct ListItem {
  std::string key;    // the row's identity (a book key), unique in the list
  std::string label;  // accessible label
};

struct ListOptions {
  Style style{};  // the scrolling column: grow, padding, gap between rows
  float rowRadius = 6;
  // Every row this high: only the rows in view are built, so that long lists stay cheap.
  float rowHeight = 0;
  std::optional<Color> selectedBg{}, hoverBg{};
};

class ListRef : public Ref {
 public:
  ListRef() = default;
  ListRef(const Ref& r, bool changed) : Ref(r), changed_(changed) {}
  bool changed() const { return changed_; }  // the user moved the selection this frame

 private:
  bool changed_ = false;
};

// row(index, selected) adds the content of one row.
using ListRowFn = std::function<void(int index, bool selected)>;

ListRef List(Frame& f, std::string_view key, int& selected, const std::vector<ListItem>& items,
             const ListRowFn& row, const ListOptions& o = {});

// Where the keyboard moves a selection among count rows (page rows per PageUp/PageDown);
// -1 and out-of-range selections come back into range. Handled keys return the new index.
std::optional<int> ListKeyTarget(Key key, int selected, int count, int page);

}  // namespace qs::ui
