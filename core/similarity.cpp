/*
 * Scores how alike two strings of code points are on a scale from 0 to 1, ignoring every rune
 * IsSpace accepts. Similarity strips both inputs and returns one minus their Levenshtein distance
 * over the longer stripped length. EditDistance trims a shared head and tail, then fills a single
 * row of the distance table.
 */
#include "core/similarity.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/unicode.h"

namespace qs::core {
namespace {

// Levenshtein distance: insertion, deletion and substitution each cost 1.
size_t EditDistance(std::u32string_view a, std::u32string_view b) {
  // A shared head and tail cost nothing; recognised text often differs in a few runes only.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  // The shorter string goes in b, so the row is sized by it and holds the shorter length plus one
  // counters.
  if (a.size() < b.size()) std::swap(a, b);
  if (b.empty()) return a.size();
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      size_t sub = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({sub, up + 1, row[j - 1] + 1});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

double Similarity(std::u32string_view a, std::u32string_view b) {
  auto strip = [](std::u32string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (char32_t r : s) {
      if (!IsSpace(r)) out.push_back(r);
    }
    return out;
  };
  std::u32string x = strip(a), y = strip(b);
  // Both empty after stripping counts as equal; otherwise longer is at least 1, so the division
  // below is defined.
  if (x.empty() && y.empty()) return 1.0;
  size_t longer = std::max(x.size(), y.size());
  return 1.0 - static_cast<double>(EditDistance(x, y)) / static_cast<double>(longer);
}

}  // namespace qs::core
