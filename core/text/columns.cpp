#include "core/text/columns.h"

#include <algorithm>
#include <optional>

#include "core/base/unicode.h"
#include "core/text/text_lines.h"

namespace qs::core {
namespace {

constexpr int kNoRune = -1;  // the second half of a wide rune

// One display row. Rows without wide runes keep no cell table: their cell k is rune k.
struct Row {
  std::u32string_view runes;
  int start = 0;
  int cellCount = 0;
  int first = 0;  // cell of the first non-space rune; cellCount when blank
  int last = -1;  // cell of the last non-space rune; -1 when blank
  std::vector<int> cells;

  int RuneAt(int cell) const {
    if (cell < 0 || cell >= cellCount) return kNoRune;
    return cells.empty() ? cell : cells[static_cast<size_t>(cell)];
  }
  int CellOf(int rune) const {
    if (rune >= static_cast<int>(runes.size())) return cellCount;
    if (cells.empty()) return rune;
    return static_cast<int>(std::find(cells.begin(), cells.end(), rune) - cells.begin());
  }
};

Row MakeRow(const TextLine& line) {
  Row row;
  row.runes = line.Runes;
  row.start = line.Start;
  bool wide = false;
  for (char32_t r : line.Runes) {
    if (IsWide(r)) {
      wide = true;
      break;
    }
  }
  if (wide) {
    for (size_t k = 0; k < line.Runes.size(); ++k) {
      row.cells.push_back(static_cast<int>(k));
      if (IsWide(line.Runes[k])) row.cells.push_back(kNoRune);
    }
    row.cellCount = static_cast<int>(row.cells.size());
  } else {
    row.cellCount = static_cast<int>(line.Runes.size());
  }
  row.first = row.cellCount;
  for (int c = 0; c < row.cellCount; ++c) {
    int k = row.RuneAt(c);
    if (k == kNoRune || IsSpace(row.runes[static_cast<size_t>(k)])) continue;
    if (row.first == row.cellCount) row.first = c;
    row.last = c;
  }
  return row;
}

bool IsVerticalBorder(char32_t r) {
  switch (r) {
    case U'|':
    case 0x2502:
    case 0x2503:
    case 0x2506:
    case 0x2507:
    case 0x250A:
    case 0x250B:
    case 0x251C:
    case 0x2524:
    case 0x252C:
    case 0x2534:
    case 0x253C:
    case 0x254B:
    case 0x254E:
    case 0x254F:
    case 0x2551:
    case 0x258C:
    case 0x258F:
    case 0x2590:
    case 0x2595:
      return true;
    default:
      return false;
  }
}

// Past the row's end counts as blank; the second half of a wide rune does not.
bool BlankCell(const Row& row, int cell) {
  if (cell >= row.cellCount) return true;
  int k = row.RuneAt(cell);
  return k != kNoRune && IsSpace(row.runes[static_cast<size_t>(k)]);
}

// 1 for a border rune, 2 for two blank cells, 0 for no gap.
int GapAt(const Row& row, int cell) {
  int k = row.RuneAt(cell);
  if (k != kNoRune && IsVerticalBorder(row.runes[static_cast<size_t>(k)])) return 1;
  return BlankCell(row, cell) && BlankCell(row, cell + 1) ? 2 : 0;
}

struct Gutter {
  int cell = 0;
  int width = 0;
  int top = 0;
  int bottom = 0;
};

// Rows are built only when the search reaches them: a capture may hold a megabyte of
// scroll-back while the column under the pointer spans a few rows.
class Grid {
 public:
  explicit Grid(std::vector<TextLine> lines) : lines_(std::move(lines)), rows_(lines_.size()) {}

  int Size() const { return static_cast<int>(lines_.size()); }
  const TextLine& Line(int i) const { return lines_[static_cast<size_t>(i)]; }
  const Row& operator[](int i) {
    std::optional<Row>& row = rows_[static_cast<size_t>(i)];
    if (!row) row = MakeRow(lines_[static_cast<size_t>(i)]);
    return *row;
  }

 private:
  std::vector<TextLine> lines_;
  std::vector<std::optional<Row>> rows_;
};

// A gutter is a gap running down neighbouring rows with text on both sides in at least three.
std::optional<Gutter> FindGutter(Grid& grid, int at, int startCell, int dir) {
  const int cellCount = grid[at].cellCount;
  for (int cell = startCell + dir; cell >= 0 && cell < cellCount; cell += dir) {
    int width = GapAt(grid[at], cell);
    if (width == 0) continue;
    if (dir < 0 && cell + width > startCell) continue;  // the gap covers the index itself
    int top = at, bottom = at;
    while (top > 0 && GapAt(grid[top - 1], cell) > 0) --top;
    while (bottom + 1 < grid.Size() && GapAt(grid[bottom + 1], cell) > 0) ++bottom;
    int sided = 0;
    for (int r = top; r <= bottom && sided < 3; ++r) {
      const Row& x = grid[r];
      if (x.first < cell && x.last >= cell + width) ++sided;
    }
    if (sided >= 3) return Gutter{cell, width, top, bottom};
  }
  return std::nullopt;
}

TextColumn Unchanged(std::u32string_view text, int index) {
  return TextColumn{std::u32string(text), index, {}};
}

}  // namespace

TextColumn ColumnAt(std::u32string_view text, int index) {
  if (index < 0 || static_cast<size_t>(index) > text.size()) return Unchanged(text, index);
  Grid grid(SplitLines(text));
  int at = -1;
  for (int r = 0; r < grid.Size(); ++r) {
    const TextLine& line = grid.Line(r);
    if (line.Start <= index && index <= line.Start + static_cast<int>(line.Runes.size())) {
      at = r;
      break;
    }
  }
  if (at < 0) return Unchanged(text, index);
  const Row& row = grid[at];
  const int cell = row.CellOf(index - row.start);

  std::optional<Gutter> left = FindGutter(grid, at, cell, -1);
  std::optional<Gutter> right = FindGutter(grid, at, cell, +1);
  if (!left && !right) return Unchanged(text, index);

  const int from = left ? left->cell + left->width : 0;
  int top = left ? left->top : 0;
  int bottom = left ? left->bottom : grid.Size() - 1;
  if (right) {
    top = std::max(top, right->top);
    bottom = std::min(bottom, right->bottom);
  }

  TextColumn col;
  int found = -1;
  for (int r = top; r <= bottom; ++r) {
    const Row& x = grid[r];
    if (r > top) {
      if (x.start - 1 == index) found = static_cast<int>(col.Text.size());
      col.Text.push_back(U'\n');
      col.Map.push_back(x.start - 1);
    }
    const int to = right ? std::min(right->cell, x.cellCount) : x.cellCount;
    for (int c = from; c < to; ++c) {
      int k = x.RuneAt(c);
      if (k == kNoRune) continue;
      if (x.start + k == index) found = static_cast<int>(col.Text.size());
      col.Text.push_back(x.runes[static_cast<size_t>(k)]);
      col.Map.push_back(x.start + k);
    }
  }
  if (found < 0) return Unchanged(text, index);
  col.Index = found;
  return col;
}

}  // namespace qs::core
