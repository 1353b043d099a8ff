/*
 * Tests LongTextBlocks by cutting the text at the ends it returns. It checks where blocks break,
 * that ends already returned stay put as the text grows, and that LongText shows a long text as a
 * box of text elements but a short one as a single text.
 */
#include "toolkit/widgets/long_text.h"

#include <gtest/gtest.h>

#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

// Each piece runs from the previous end to this one, so the pieces joined give back the whole
// text.
std::vector<std::string> blocks(std::string_view text, size_t block) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end : LongTextBlocks(text, block)) {
    out.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

TEST(LongText, BlocksEndAtBreaksWithinTheirLength) {
  struct Case {
    const char* name;
    std::string text;
    size_t block;
    std::vector<std::string> want;
  };
  // Each Chinese character here takes 3 bytes in UTF-8, so with a block of 8 each block ends after
  // 6 bytes rather than inside the third character.
  const Case cases[] = {
      {"short text is one block", "abc def", 16, {"abc def"}},
      {"after the last space", "aaaa bbbb cccc", 10, {"aaaa bbbb ", "cccc"}},
      {"after a line break before a space", "aa\nbb cc dd", 10, {"aa\n", "bb cc dd"}},
      {"after a Chinese full stop", "第一句。第二句话", 16, {"第一句。", "第二句话"}},
      {"no break: before a character, never inside one", "中文中文中文", 8, {"中文", "中文", "中文"}},
      {"no break in ASCII: at the length", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blocks(c.text, c.block), c.want);
  }
}

// The blocks of a text keep their ends as it grows, so their layouts are kept.
TEST(LongText, BlocksShownStayAsTheTextGrows) {
  std::string text;
  std::vector<size_t> before;
  for (int i = 0; i < 400; ++i) {
    // Mixes 3-byte characters, full-width commas and ASCII words, so blocks end at each kind of
    // break.
    text += i % 7 ? "字" : (i % 3 ? "，" : "word ");
    auto now = LongTextBlocks(text, 64);
    ASSERT_GE(now.size(), before.size());
    // Every end except the last must be unchanged; the last one is the text's size and moves as
    // the text grows.
    for (size_t k = 0; k + 1 < before.size(); ++k) EXPECT_EQ(now[k], before[k]) << i;
    before = now;
  }
  EXPECT_GT(before.size(), 10u);
}

TEST(LongText, ShowsTheWholeTextInBlocks) {
  HeadlessHost host;
  std::string text;
  while (text.size() < 3 * kLongTextBlock) text += "这是一个很长的回答，";
  TestWindow w(host, [&](Frame& f) {
    f.key("long");
    LongText(f, text, {.size = 13});
    f.key("short");
    LongText(f, "短", {.size = 13});
  });
  auto l = w.find("long"), s = w.find("short");
  ASSERT_TRUE(l && s);
  EXPECT_EQ(l->kind, Kind::Box);
  // The tree joins the texts of a box with spaces; the text itself has none.
  std::string shown = l->text;
  std::erase(shown, ' ');
  EXPECT_TRUE(shown == text) << shown.size() << " of " << text.size() << " bytes";
  EXPECT_EQ(s->kind, Kind::Text);
  EXPECT_EQ(s->text, "短");
}

}  // namespace
}  // namespace qs::ui
