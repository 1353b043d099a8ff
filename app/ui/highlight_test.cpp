/*
 * Checks highlightSpans and shorten against tables of cases. The cases cover which occurrence is
 * highlighted, how case and wide neighbours are handled, that the plain spans carry no style, and
 * that cutting counts runes.
 */
#include "app/ui/highlight.h"

#include <gtest/gtest.h>

namespace qs::app {
namespace {

TEST(HighlightSpans, WholeWordsWinCaseFoldsAndWideNeighboursBound) {
  const Palette p = paletteFor({});
  struct Case {
    std::string text, word, before, match, after;
  };
  // Each row gives the text, the word and the three expected spans. "3cats cat4 cat" shows that
  // digits join a word, so only the last "cat" is whole, and "Cat, cat" shows that the first whole
  // match wins whatever its case.
  const Case cases[] = {
      {"concatenate the cat", "cat", "concatenate the ", "cat", ""},
      {"concat", "cat", "con", "cat", ""},
      {"用AI翻译", "ai", "用", "AI", "翻译"},
      {"Cat, cat", "CAT", "", "Cat", ", cat"},
      {"naïve Naïve", "naïve", "", "naïve", " Naïve"},
      {"3cats cat4 cat", "cat", "3cats cat4 ", "cat", ""},
  };
  for (const auto& c : cases) {
    auto spans = highlightSpans(c.text, c.word, p);
    ASSERT_EQ(spans.size(), 3u) << c.text;
    EXPECT_EQ(spans[0].text, c.before) << c.text;
    EXPECT_EQ(spans[1].text, c.match) << c.text;
    EXPECT_EQ(spans[2].text, c.after) << c.text;
    EXPECT_EQ(spans[0].weight, 0);
    EXPECT_FALSE(spans[0].bg || spans[2].bg || spans[0].color || spans[2].color);
  }
  auto hl = highlightSpans("a cat", "cat", p)[1];
  EXPECT_EQ(hl.weight, 650);
  EXPECT_EQ(hl.color, p.text);
  EXPECT_EQ(hl.bg, p.highlight);
  EXPECT_EQ(hl.bgRadius, 3);
}

TEST(HighlightSpans, NoMatchGivesTheWholeTextPlain) {
  const Palette p = paletteFor({.dark = true});
  // An empty word, a word longer than the text, a missing word and an empty text all give back the
  // text as one plain span.
  for (auto [text, word] : {std::pair{"the cat", ""}, {"cat", "cats"}, {"dog", "cat"}, {"", "cat"}}) {
    auto spans = highlightSpans(text, word, p);
    ASSERT_EQ(spans.size(), 1u) << text << "/" << word;
    EXPECT_EQ(spans[0].text, text);
    EXPECT_FALSE(spans[0].bg);
    EXPECT_EQ(spans[0].weight, 0);
  }
}

TEST(Shorten, CutsAtRunesNotBytes) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  // {"x", 0} shows that a non-empty text cut to zero runes still gets the ellipsis.
  const Case cases[] = {
      {"网络连接失败", 6, "网络连接失败"},  // exactly n runes: unchanged
      {"网络连接失败了", 6, "网络连接失败…"}, {"timeout", 3, "tim…"}, {"", 0, ""}, {"x", 0, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten(c.text, c.n), c.want) << c.text << " " << c.n;
}

}  // namespace
}  // namespace qs::app
