/*
 * Tests ColumnAt on pane-like and table-like layouts. Each case names a text, where the index
 * lands, and the expected column text, or no column. The index is found by a byte search in the
 * UTF-8 text and converted to a rune offset. Each returned column is checked so that its map leads
 * every rune back to the same rune in the whole text, and its index back to the given one.
 */
#include "core/text/columns.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace qs::core {
namespace {

// The box-drawing border sits in the same cell in all four rows, with text on both sides, which is
// enough rows for it to count as a gutter.
constexpr std::string_view kPanes =
    "$ make test          │ README.md notes\n"
    "building core...     │ 12 files changed\n"
    "all tests passed     │ see the log below\n"
    "done in 3.2s         │ for every detail";

// The wide Han runes fill two cells each. The two blanks line up with those in "abcd  bar" only
// when counted in display cells: cells 4 and 5 in every row, but runes 2 and 3 in the Han rows.
constexpr std::string_view kMixed =
    "中文  foo\n"
    "abcd  bar\n"
    "漢字  baz";

TEST(ColumnAt, Table) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string at;    // the index is the first rune of this text
    int skip = 0;      // ... plus this many runes
    std::string want;  // empty: no column, text and index unchanged
    std::string wantAt;
  } cases[] = {
      {"right pane", std::string(kPanes), "12 files", 0,
       " README.md notes\n 12 files changed\n see the log below\n for every detail", "12 files"},
      {"left pane", std::string(kPanes), "tests passed", 0,
       // The gutter starts at the first double blank right of the index.
       "$ make test     \nbuilding core...\nall tests passed\ndone in 3.2s    ", "tests passed"},
      {"header above the panes is left out",
       "a header line that runs across the whole width of both\n" + std::string(kPanes), "see", 0,
       " README.md notes\n 12 files changed\n see the log below\n for every detail", "see"},
      {"two blanks in three rows split", "alpha one  beta one\nalpha two  beta two\nalpha six  beta six",
       "beta two", 0, "beta one\nbeta two\nbeta six", "beta two"},
      {"two blanks in only two rows do not", "alpha one  beta one\nalpha two  beta two\nend", "beta two", 0,
       "", ""},
      {"border in only two rows does not", "left | right\nleft | right", "right", 0, "", ""},
      {"prose with single spaces", "This is a line of prose.\nAnd another one here.\nAnd a third.", "another",
       0, "", ""},
      {"wide runes fill two cells: right", std::string(kMixed), "bar", 0, "foo\nbar\nbaz", "bar"},
      {"wide runes fill two cells: left", std::string(kMixed), "文", 0, "中文\nabcd\n漢字", "文"},
      {"index on a line feed inside the column", std::string(kPanes), "changed", 7,
       " README.md notes\n 12 files changed\n see the log below\n for every detail", "\n see the log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::u32string text = ToRunes(c.text);
    size_t byte = c.text.find(c.at);
    ASSERT_NE(byte, std::string::npos);
    // RuneCount of the prefix turns the byte offset into the rune index ColumnAt expects. Skip
    // then moves past it; for example, 7 runes past the start of "changed" lands on its line feed.
    int index = static_cast<int>(RuneCount(std::string_view(c.text).substr(0, byte))) + c.skip;
    TextColumn got = ColumnAt(text, index);
    if (c.want.empty()) {
      EXPECT_TRUE(got.Map.empty());
      EXPECT_EQ(got.Text, text);
      EXPECT_EQ(got.Index, index);
      continue;
    }
    EXPECT_EQ(FromRunes(got.Text), c.want);
    ASSERT_EQ(got.Map.size(), got.Text.size());
    for (size_t i = 0; i < got.Text.size(); ++i) {
      ASSERT_GE(got.Map[i], 0);
      EXPECT_EQ(text[static_cast<size_t>(got.Map[i])], got.Text[i]) << i;  // every rune leads back
    }
    // The returned index must map back to the given one, and the column text from there must begin
    // with wantAt.
    EXPECT_EQ(got.Map[static_cast<size_t>(got.Index)], index);
    EXPECT_EQ(FromRunes(got.Text.substr(static_cast<size_t>(got.Index))).rfind(c.wantAt, 0), 0u);
  }
}

TEST(ColumnAt, OutOfRangeIsUnchanged) {
  std::u32string text = ToRunes(kPanes);
  for (int index : {-1, static_cast<int>(text.size()) + 1}) {
    TextColumn got = ColumnAt(text, index);
    EXPECT_TRUE(got.Map.empty());
    EXPECT_EQ(got.Index, index);
  }
  // Index 0 passes the range check on an empty text, yet no column is found.
  EXPECT_TRUE(ColumnAt(U"", 0).Map.empty());
  // The end of the text is no rune, so no column holds it.
  EXPECT_TRUE(ColumnAt(text, static_cast<int>(text.size())).Map.empty());
}

}  // namespace
}  // namespace qs::core
