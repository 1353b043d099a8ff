// Whole words in real sentences: Japanese stems with their inflection, Chinese dictionary words,
// and sentences the recogniser ran together.
#include "platform/text/whole_words.h"

#include <gtest/gtest.h>

#include <set>

#include "core/base/utf8.h"
#include "platform/text/word_picking.h"

namespace qs::platform {
namespace {

using core::FromRunes;
using core::ToRunes;

// A few installed words, as the dictionary manager would answer.
WordCheck FakeDictionary() {
  static const std::set<std::u32string> words = {U"图书",   U"图书馆", U"看书", U"电影", U"电影院",
                                                 U"研究生", U"研究",   U"生命", U"中华", U"人民"};
  return [](std::u32string_view w) { return words.count(std::u32string(w)) > 0; };
}

TEST(WholeWords, FromEveryCharacter) {
  struct Case {
    std::u32string sentence, word, want;  // want is read from every character of word
    bool dictionary;
  } cases[] = {
      {U"我在图书馆看书。", U"图书馆", U"图书馆", true},
      {U"我们去电影院吧", U"电影院", U"电影院", true},
      {U"我在图书馆看书。", U"看书", U"看书", true},
      // The dictionary knows 研究生, but the breaker's 生命 is not inside it.
      {U"他在研究生命起源。", U"生命", U"生命", true},
      {U"我在图书馆看书。", U"馆", U"馆", false},
      {U"昨日本を読みました。", U"読みました", U"読みました", false},
      {U"映画を見ませんでした。", U"見ませんでした", U"見ませんでした", false},
      {U"手紙を書いています。", U"書いています", U"書いています", false},
      {U"とても高かった。", U"高かった", U"高かった", false},
      {U"彼は来なかった。", U"来なかった", U"来なかった", false},
      {U"海に行きたい。", U"行きたい", U"行きたい", false},
      {U"静かな部屋で勉強しました。", U"勉強しました", U"勉強しました", false},
      // Particles and the copula stay apart from the word before them.
      {U"日本語のテキストです。", U"日本語", U"日本語", false},
      {U"日本語のテキストです。", U"の", U"の", false},
      {U"日本にいます。", U"日本", U"日本", false},
      {U"家でした。", U"家", U"家", false},
      {U"本を読みましたが、", U"読みました", U"読みました", false},
  };
  for (const auto& c : cases) {
    size_t at = c.sentence.find(c.word);
    ASSERT_NE(at, std::u32string::npos);
    for (size_t i = at; i < at + c.word.size(); ++i) {
      SCOPED_TRACE(FromRunes(c.sentence) + " @" + std::to_string(i));
      auto w = wordAt(c.sentence, static_cast<int>(i), c.dictionary ? FakeDictionary() : WordCheck{});
      ASSERT_TRUE(w);
      EXPECT_EQ(FromRunes(w->Text), FromRunes(c.want));
      EXPECT_EQ(c.sentence.substr(w->Start, w->End - w->Start), w->Text);
    }
  }
}

TEST(WholeWords, TheCaptureTakesTheWholeWord) {
  auto p = fromText(U"今日は本を読みました。", 8, "UIA");  // over ま
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "読みました");
  auto z = fromText(U"我在图书馆看书。", 4, "UIA", FakeDictionary());  // over 馆
  ASSERT_TRUE(z);
  EXPECT_EQ(z->C.Token, "图书馆");
  EXPECT_EQ(z->Start, 2);
  EXPECT_EQ(z->End, 5);
}

TEST(WholeWords, MissingSentenceSpaces) {
  struct Case {
    std::u32string text;
    std::vector<int> want;
  } cases[] = {
      {U"the lazy dog.Pack my box", {13}},
      {U"it looks.Every day", {9}},
      {U"a.B", {}},  // one letter: an initial
      {U"e.g.Then", {}},
      {U"the U.S.Army", {}},
      {U"ends here. Next", {}},
      {U"version 3.5", {}},
      {U"dog.pack", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingSentenceSpaces(c.text), c.want) << FromRunes(c.text);
}

}  // namespace
}  // namespace qs::platform
