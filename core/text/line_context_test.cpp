/*
 * Checks how lines are split across carriage returns and how display widths are counted. It then
 * checks the line, the neighbours and the column that LineContext returns at blank lines, at line
 * feeds and at both ends of the text.
 */
#include "core/text/line_context.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"
#include "core/text/text_lines.h"

namespace qs::core {
namespace {

// Offsets count every rune: the second line starts at 4, and its Length of 4 includes the two
// carriage returns that its Runes leave out.
TEST(TextLines, SplitKeepsOffsetsAcrossCarriageReturns) {
  std::u32string text = U"ab\r\n中文\r\r\n\nend";
  std::vector<TextLine> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Runes, U"ab");
  EXPECT_EQ(lines[1].Runes, U"中文");
  EXPECT_EQ(lines[1].Start, 4);
  EXPECT_EQ(lines[1].Length, 4);
  EXPECT_EQ(lines[2].Start, 9);
  EXPECT_EQ(lines[3].Runes, U"end");
  EXPECT_EQ(lines[3].Start, 10);
  EXPECT_EQ(DisplayWidth(U"a中ｶー。x"), 1 + 2 + 2 + 2 + 2 + 1);
}

TEST(LineContext, Table) {
  struct Case {
    std::string text;
    int index;
    LineAround want;
  };
  // The line "middle line" starts at 15, so index 18 is its fourth rune and the column is 3. The
  // line "last one" starts at 31, so index 37 gives column 6.
  const std::string para = "first para\n\n  \nmiddle line  \n\t\nlast one\n";
  Case cases[] = {
      {para, 18, {U"middle line", U"first para", U"last one", 3}},  // blank lines skipped
      {para, 0, {U"first para", U"", U"middle line", 0}},
      {para, 10, {U"first para", U"", U"middle line", 10}},  // on the line feed: line before
      {para, 11, {U"", U"first para", U"middle line", 0}},
      {para, 37, {U"last one", U"middle line", U"", 6}},
      {para, static_cast<int>(para.size()), {U"", U"last one", U"", 0}},
      {"a\r\nb\r\n", 1, {U"a", U"", U"b", 1}},
      {"a\r\nb", 2, {U"a", U"", U"b", 2}},  // the line feed after a carriage return
      {"中文 text\n下一行", 3, {U"中文 text", U"", U"下一行", 3}},
      {"abc", 4, {}},  // past the end
      {"abc", -1, {}},
      {"", 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineContext(ToRunes(c.text), c.index), c.want) << c.text << " @" << c.index;
  }
}

}  // namespace
}  // namespace qs::core
