// Isolation of one text column when a capture is laid out in side-by-side columns, such as a
// terminal split into panes or a table, so that a sentence is not glued to its neighbour pane.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

struct TextColumn {
  std::u32string Text;
  int Index = 0;         // the given index's position in Text
  std::vector<int> Map;  // for each rune of Text its offset in the whole text; empty: no column
  bool operator==(const TextColumn&) const = default;
};

// The column under the index, found by display cells (wide runes fill two). Without a column
// the text and the index come back unchanged with an empty map.
TextColumn ColumnAt(std::u32string_view text, int index);

}  // namespace qs::core
