#include "core/text/deinflect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace qs::core {
namespace {

using Words = std::vector<std::string>;

TEST(Deinflect, EnglishCandidates) {
  struct Case {
    std::string word;
    Words want;
  } cases[] = {
      {"cats", {"cat"}},
      {"boxes", {"boxe", "box"}},
      {"studies", {"study", "studie", "studi"}},
      {"running", {"runn", "runne", "run"}},
      {"stopped", {"stopp", "stoppe", "stop"}},
      {"quickly", {"quick"}},
      {"John's", {"john", "john'"}},
      {"John\u2019s", {"john", "john\u2019"}},
      {"is", {}},
      {"Cats", {"cat"}},
      {"cat", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(stemCandidates(c.word), c.want) << c.word;
}

TEST(Deinflect, VisitsInOrderAndStopsAtTheFirstTaken) {
  struct Case {
    const char* lang;
    const char* word;
    const char* take;  // empty: none is taken, every candidate is visited
  } cases[] = {
      {"ja", "書かせませんでした", "書く"}, {"ja", "食べました", "食べる"},       {"en", "stopped", "stop"},
      {"ko", "학교에서", "학교"},           {"ja", "ぱぴぷぺぽませんでした", ""},
  };
  for (const Case& c : cases) {
    const Words all = deinflect(c.lang, c.word);
    auto end = all.end();
    if (*c.take) {
      end = std::find(all.begin(), all.end(), c.take);
      ASSERT_NE(end, all.end()) << c.word;
      ++end;
    }
    Words seen;
    bool taken = ForEachCandidate(c.lang, c.word, [&](const std::string& s) {
      seen.push_back(s);
      return s == c.take;
    });
    EXPECT_EQ(taken, *c.take != 0) << c.word;
    EXPECT_EQ(seen, Words(all.begin(), end)) << c.word;
  }
}

TEST(Deinflect, ChoosesRulesByExactCode) {
  EXPECT_EQ(deinflect("en", "cats"), Words{"cat"});
  EXPECT_TRUE(deinflect("EN", "cats").empty());
  EXPECT_TRUE(deinflect("de", "Häuser").empty());
  EXPECT_FALSE(deinflect("ja", "食べました").empty());
  EXPECT_FALSE(deinflect("ko", "학교에서").empty());
}

TEST(Deinflect, JapaneseChainsConjugations) {
  Words got = deinflectJapanese("食べました");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "食べます");
  EXPECT_EQ(got[1], "食べる");

  // Rules 29 to 31 come before 45, each followed by what the search derives from it.
  got = deinflectJapanese("行った");
  auto pos = [&](const std::string& w) { return std::find(got.begin(), got.end(), w) - got.begin(); };
  ASSERT_LT(pos("行く"), static_cast<long>(got.size()));
  EXPECT_EQ(got[0], "行う");
  EXPECT_LT(pos("行う"), pos("行つ"));
  EXPECT_LT(pos("行つ"), pos("行る"));
  EXPECT_LT(pos("行る"), pos("行く"));
  EXPECT_GT(pos("行つ"), 1) << "the search goes deep from 行う before trying the next rule";

  // Irregular verbs whose suffix is the whole word.
  EXPECT_EQ(deinflectJapanese("した")[0], "する");
  EXPECT_EQ(deinflectJapanese("来た")[0], "来る");
  got = deinflectJapanese("高かった");
  EXPECT_NE(std::find(got.begin(), got.end(), "高い"), got.end());
  EXPECT_EQ(deinflectJapanese("勉強した")[0], "勉強する");
}

TEST(Deinflect, JapaneseIsBoundedAndNeverRepeats) {
  for (std::string word : {"食べさせられませんでした", "行った", "する", "あ", "たべなかった"}) {
    Words got = deinflectJapanese(word);
    std::set<std::string> unique(got.begin(), got.end());
    EXPECT_EQ(unique.size(), got.size()) << word;
    EXPECT_EQ(unique.count(word), 0u) << word;
    for (const auto& c : got) EXPECT_FALSE(c.empty());
    // The count is checked as a step begins, so the last step may pass 80 a little.
    EXPECT_LT(got.size(), 80u + 140u) << word;
  }
  // Three steps at most: a chain of four conjugations does not reach the plain form.
  Words got = deinflectJapanese("書かせられませんでした");
  EXPECT_EQ(std::count(got.begin(), got.end(), "書く"), 0);
}

TEST(Deinflect, KoreanParticlesThenEndings) {
  Words got = deinflectKorean("학교에서");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "학교");
  got = deinflectKorean("공부했습니다");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "공부하다");
  // Something must remain before a particle or ending.
  EXPECT_TRUE(deinflectKorean("은").empty());
  EXPECT_TRUE(deinflectKorean("해").empty());
  got = deinflectKorean("에서");
  EXPECT_EQ(std::find(got.begin(), got.end(), ""), got.end());
  // Endings apply to the word itself, not to what step 1 gave.
  got = deinflectKorean("먹었다");
  EXPECT_NE(std::find(got.begin(), got.end(), "먹다"), got.end());
}

}  // namespace
}  // namespace qs::core
