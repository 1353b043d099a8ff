/*
 * Tests for the sentence cutter, run over UTF-8 cases turned into runes. A table of Western and
 * CJK texts is checked against the expected sentence texts, and each span's Text must equal the
 * slice its Start and End mark. A second table on one fixed text checks how SentenceAt picks a
 * sentence for indices between sentences, past the end and below zero.
 */
#include "core/text/sentences.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace qs::core {
namespace {

// Turns the text into runes, cuts it, and checks each span's Text against the rune slice [Start,
// End) so that wrong offsets fail even when the text looks right. The sentences come back as UTF-8
// so the table can compare plain strings.
std::vector<std::string> Cut(std::string_view text) {
  std::u32string runes = ToRunes(text);
  std::vector<std::string> out;
  for (const Span& s : Sentences(runes)) {
    EXPECT_EQ(runes.substr(static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start)), s.Text);
    out.push_back(FromRunes(s.Text));
  }
  return out;
}

TEST(Sentences, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Dr. Smith arrived. He sat.", {"Dr. Smith arrived.", "He sat."}},
      {"It cost $3.50 today.", {"It cost $3.50 today."}},
      {"I met J. Smith.", {"I met J. Smith."}},
      {"Wow! 你好。我很好", {"Wow!", "你好。", "我很好"}},
      {"  Leading blanks. Trailing blanks.   ", {"Leading blanks.", "Trailing blanks."}},
      {"Open file.txt now. Then stop", {"Open file.txt now.", "Then stop"}},
      {"He left... Then came back?! Yes.", {"He left...", "Then came back?!", "Yes."}},
      {"\"Is it?\" she asked. (Yes.) Fine.", {"\"Is it?\" she asked.", "(Yes.)", "Fine."}},
      {"\"Is it?\" She asked.", {"\"Is it?\"", "She asked."}},
      {"See e.g. Table 2. It works.", {"See e.g. Table 2.", "It works."}},
      {"Apples, pears etc. Are fruit.", {"Apples, pears etc. Are fruit."}},
      {"it ends here. and goes on", {"it ends here. and goes on"}},  // lower case after the blank
      {"Version 2. 3 items follow.", {"Version 2.", "3 items follow."}},
      {"End.中文继续。", {"End.", "中文继续。"}},
      {"他说：“好！”然后走了。", {"他说：“好！”", "然后走了。"}},
      {"真的吗？？」对。", {"真的吗？？」", "对。"}},
      {"Done.\n\nNext one", {"Done.", "Next one"}},
      {"U.S. Army. Go.", {"U.S. Army.", "Go."}},
      {"", {}},
      {"   \n ", {}},
      {"...", {"..."}},
  };
  // The text is streamed with each failure, so one bad case is named without stopping the others.
  for (const auto& c : cases) EXPECT_EQ(Cut(c.text), c.want) << c.text;
}

TEST(Sentences, SentenceAt) {
  // "One here." covers 0 to 9, the two blanks 9 and 10, "Two there." 11 to 21 and "Three" 22 to
  // 27, which gives the indices below their meaning: 8 is the first full stop, 9 the first blank,
  // 27 the end.
  const std::u32string text = U"One here.  Two there. Three";
  struct Case {
    int index;
    std::u32string want;
  } cases[] = {
      {0, U"One here."},   {8, U"One here."}, {9, U"Two there."},  // on the blank: the next one
      {10, U"Two there."}, {22, U"Three"},    {27, U"Three"},     {99, U"Three"}, {-1, U"One here."},
  };
  for (const auto& c : cases) {
    auto got = SentenceAt(text, c.index);
    ASSERT_TRUE(got) << c.index;
    EXPECT_EQ(got->Text, c.want) << c.index;
  }
  // Blanks and a line feed hold no sentence, so there is nothing to return even at index 0.
  EXPECT_FALSE(SentenceAt(U" \n", 0));
}

}  // namespace
}  // namespace qs::core
