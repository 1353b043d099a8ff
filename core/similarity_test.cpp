/*
 * Checks Similarity against a table: whitespace is ignored, argument order does not matter, and
 * distance is divided by the longer stripped length, one rune per CJK character.
 */
#include "core/similarity.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qs::core
