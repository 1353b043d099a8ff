/*
 * Table test of Cloze covering an ending swallowed into the blank, a clean match preferred over an
 * earlier partial one, case folding, CJK text, apostrophes and hyphens ending a word, and misses
 * or empty input returning the sentence unchanged.
 */
#include "core/text/cloze.h"

#include <gtest/gtest.h>

namespace qs::core {
namespace {

TEST(Cloze, Table) {
  struct Case {
    const char* sentence;
    const char* word;
    const char* want;
    bool ok;
  } cases[] = {
      {"She walked home", "walk", "She ____ home", true},
      {"The walkway is where we walk daily", "walk", "The walkway is where we ____ daily", true},
      {"rewalking is hard", "walk", "re____ is hard", true},
      {"Apple pie", "apple", "____ pie", true},
      {"Straße und STRASSE", "straße", "____ und STRASSE", true},
      {"我今天学习了很多", "学习", "我今天____了很多", true},
      {"Die Übersetzung ist gut", "übersetzung", "Die ____ ist gut", true},
      {"don't walk", "don", "____'t walk", true},
      {"well-known facts", "well", "____-known facts", true},
      {"hello world", "xyz", "hello world", false},
      {"hello", "", "hello", false},
      {"", "word", "", false},
  };
  for (const auto& c : cases) {
    auto [text, ok] = Cloze(c.sentence, c.word);
    // The sentence and word go into the failure message so a failing row can be told apart.
    EXPECT_EQ(text, c.want) << c.sentence << " / " << c.word;
    EXPECT_EQ(ok, c.ok) << c.sentence << " / " << c.word;
  }
}

}  // namespace
}  // namespace qs::core
