/*
 * Tests the whitespace-blind similarity score and the word-parallel edit distance. The score table
 * covers blanks, empty texts, swapped arguments and CJK runes. The distance is compared with a
 * plain row-by-row dynamic programme on seeded random strings.
 */
#include "core/text/similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace qs::core {
namespace {

TEST(Similarity, Table) {
  struct Case {
    std::u32string a, b;
    double want;
  } cases[] = {
      {U"a b c", U"abc", 1},
      {U"abc", U"", 0},
      {U"", U" \n", 1},
      {U"kitten", U"mittens", 1 - 2.0 / 7},
      {U"mittens", U"kitten", 1 - 2.0 / 7},
      {U"字幕第一行", U"字幕第二行", 1 - 1.0 / 5},
      {U"abcdef", U"azcdxf", 1 - 2.0 / 6},
      {U"same text", U"same text", 1},
      {U"abc", U"xyz", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Similarity(c.a, c.b), c.want);
}

// The textbook dynamic programme, as the reference for the word-parallel distance.
size_t ReferenceDistance(std::u32string_view a, std::u32string_view b) {
  // One row of the matrix is kept, with row[j] = distance of the first i runes of a to the first j
  // runes of b; row 0 is j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diag keeps the previous row's value at j - 1, which the overwrite of row[j - 1] has already
    // lost.
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({diag + (a[i - 1] == b[j - 1] ? 0 : 1), up + 1, row[j - 1] + 1});
      diag = up;
    }
  }
  return row[b.size()];
}

// Lengths around the 64-rune word boundaries, small and large alphabets, similar and unrelated
// strings.
TEST(Similarity, EditDistanceMatchesReference) {
  // A fixed seed makes each failure come back with the same strings.
  std::mt19937 rng(1234);
  const std::u32string alphabet = U"abcde字幕行 xyzABC0123456789";
  auto random = [&](size_t n, size_t letters) {
    std::u32string s;
    for (size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % letters]);
    return s;
  };
  // 63, 64, 65 and 127 to 129 put the pattern on both sides of the 64-rune word and block
  // boundaries.
  for (size_t n : {1, 2, 63, 64, 65, 127, 128, 129, 300}) {
    for (size_t letters : {size_t{2}, size_t{5}, alphabet.size()}) {
      std::u32string a = random(n, letters);
      std::u32string b = random(n + rng() % 70, letters);
      EXPECT_EQ(EditDistance(a, b), ReferenceDistance(a, b)) << n << " " << letters;
      // Swapping the arguments must give the same distance, since the faster code swaps them by
      // length itself.
      EXPECT_EQ(EditDistance(b, a), ReferenceDistance(a, b));
      std::u32string edited = a;
      // Five substitutions and one inserted 'q', a rune not in the alphabet, give nearly equal
      // strings whose long shared head and tail are cut off before the word-parallel part runs.
      for (int k = 0; k < 5; ++k) edited[rng() % edited.size()] = alphabet[rng() % letters];
      edited.insert(rng() % edited.size(), 1, U'q');
      EXPECT_EQ(EditDistance(a, edited), ReferenceDistance(a, edited)) << n << " " << letters;
    }
  }
  EXPECT_EQ(EditDistance(U"", U"abc"), 3u);
  EXPECT_EQ(EditDistance(U"abc", U"abc"), 0u);
}

}  // namespace
}  // namespace qs::core
