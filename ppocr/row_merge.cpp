/*
 * Joins recognised lines lying side by side on one visual row. MergeRows sorts them left to right,
 * so each line is tested only against the right end of the rows built so far. A lone glyph that is
 * not a list marker stays apart when its height or gap does not fit its neighbour. Joined pieces
 * get a space Char between them.
 */
#include "ppocr/row_merge.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::ppocr {

namespace {

// Bullets and dashes are list markers, not icons: they may join the text beside them.
bool LoneGlyph(const std::string& text) {
  std::u32string r = core::ToRunes(text);
  size_t b = 0, e = r.size();
  while (b < e && core::IsSpace(r[b])) ++b;
  while (e > b && core::IsSpace(r[e - 1])) --e;
  // Exactly one rune once spaces are trimmed, so an empty or all-space text is not a lone glyph.
  if (e - b != 1) return false;
  return std::u32string_view(U"•·-*→–—▸►◦▪").find(r[b]) == std::u32string_view::npos;
}

bool IconApart(const Line& row, const Line& l, int gap) {
  if (!LoneGlyph(row.Text) && !LoneGlyph(l.Text)) return false;
  double lo = std::min(row.Bounds.Dy(), l.Bounds.Dy());
  double hi = std::max(row.Bounds.Dy(), l.Bounds.Dy());
  return hi > 1.25 * lo || gap > 0.5 * lo;
}

bool Joins(const Line& row, const Line& l) {
  const Box& r = row.Bounds;
  const Box& b = l.Bounds;
  int minH = std::min(r.Dy(), b.Dy());
  // The overlap must cover half the shorter height: rows 0..20 and 12..30 overlap by 8, and 16 <
  // 18, so they do not join.
  if (2 * (std::min(b.MaxY, r.MaxY) - std::max(b.MinY, r.MinY)) < minH) return false;
  int gap = b.MinX - r.MaxX;
  if (gap > 2 * minH) return false;
  // b.MinX - b.MaxX is minus l's width, so l may start back inside the row by up to half its own
  // width.
  if (gap < (b.MinX - b.MaxX) / 2) return false;
  return !IconApart(row, l, gap);
}

}  // namespace

std::vector<Line> MergeRows(std::vector<Line> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.Bounds.MinX < b.Bounds.MinX; });
  std::vector<Line> rows;
  for (auto& l : lines) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Line& r) { return Joins(r, l); });
    if (it == rows.end()) {
      rows.push_back(std::move(l));
      continue;
    }
    Line& r = *it;
    // The space spans from the row's end to l's start, and is empty when l starts inside the row.
    r.Chars.push_back({U' ', static_cast<double>(r.Bounds.MaxX),
                       static_cast<double>(std::max(r.Bounds.MaxX, l.Bounds.MinX))});
    r.Chars.insert(r.Chars.end(), l.Chars.begin(), l.Chars.end());
    r.Text += " " + l.Text;
    r.Bounds = r.Bounds.Union(l.Bounds);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Line& a, const Line& b) {
    return a.Bounds.MinY + a.Bounds.MaxY < b.Bounds.MinY + b.Bounds.MaxY;
  });
  return rows;
}

}  // namespace qs::ppocr
