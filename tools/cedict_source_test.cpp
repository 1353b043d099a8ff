/*
 * Checks pinyin tone placement over a table of syllables, and checks that a small all.js parses
 * into records with the right keys, senses and ranks while bad rows are skipped.
 */
#include "tools/cedict_source.h"

#include <gtest/gtest.h>

namespace qs::tools {
namespace {

// Covers the ü spellings, the a/e, "ou" and last-vowel rules, capital vowels, neutral tone, a
// syllable with no vowel, a toneless letter and empty input.
TEST(CedictSource, PinyinToneMarks) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"zhong1 guo2", "zhōng guó"},
      {"Zhong1 guo2", "Zhōng guó"},
      {"hao3", "hǎo"},
      {"lu:4", "lǜ"},
      {"nu:3 er2", "nǚ ér"},
      {"lv4", "lǜ"},
      {"dou1", "dōu"},
      {"gui4", "guì"},
      {"xiong2", "xióng"},
      {"de5", "de"},
      {"An1", "Ān"},
      {"r5", "r"},
      {"san1 C", "sān C"},
      {"Ou1 zhou1", "Ōu zhōu"},
      {"liu2", "liú"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PinyinMarks(c.in), c.want) << c.in;
}

// Of seven rows, ["bad"] and [1,2,3,4] do not have the row shape and 空 has no senses, so four
// records remain.
TEST(CedictSource, ParsesThePackagesData) {
  const std::string js =
      R"(export default {"all":[["中國","中国","Zhong1 guo2","China",[],[]],)"
      R"(["好","好","hao3",["good","appropriate; proper"],[],[]],)"
      R"(["張","张","Zhang1","surname Zhang",[],[]],["張","张","zhang1","sheet of paper",[],[]],)"
      R"(["bad"],[1,2,3,4],["空","空","kong1",[],[],[]]],"variantLookup":{},"classifierLookup":[]};)"
      "\n";
  auto src = ParseCedictJs(js, "1.1.1");
  ASSERT_TRUE(src) << src.error().Message();
  EXPECT_EQ(src->Info.ID, "cedict-zh-en");
  EXPECT_EQ(src->Info.Source, "zh-Hans");
  EXPECT_EQ(src->Info.License, "CC BY-SA 4.0");
  ASSERT_EQ(src->Records.size(), 4u);
  EXPECT_EQ(src->Records[0].Word, "中国");
  EXPECT_EQ(src->Records[0].Keys, std::vector<std::string>{"中國"});
  EXPECT_EQ(src->Records[0].Pron, "Zhōng guó");
  EXPECT_EQ(src->Records[1].Senses, (std::vector<std::string>{"good", "appropriate; proper"}));
  EXPECT_TRUE(src->Records[1].Keys.empty());
  // Proper nouns (capitalised pinyin) give way to the common word of the same spelling.
  EXPECT_EQ(src->Records[2].Rank, 0);
  EXPECT_EQ(src->Records[3].Rank, 1);

  // The three ways the whole file fails: no prefix, truncated JSON, and "all" that is not an
  // array.
  EXPECT_FALSE(ParseCedictJs("{}", "1"));
  EXPECT_FALSE(ParseCedictJs("export default {", "1"));
  EXPECT_FALSE(ParseCedictJs("export default {\"all\":3}", "1"));
}

}  // namespace
}  // namespace qs::tools
