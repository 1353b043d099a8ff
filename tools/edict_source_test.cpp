/*
 * Checks ParseEdict on a small sample covering the header line, numbered and continued senses,
 * repeated tags, a missing reading, a CRLF ending and lines that must be dropped. It also checks
 * DecodeEucJp on valid, invalid and truncated input.
 */
#include "tools/edict_source.h"

#include <gtest/gtest.h>

namespace qs::tools {
namespace {

TEST(EdictSource, ParsesSensesTagsReadingsAndCommonWords) {
  const std::string text =
      "\u3000？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary Files/\n"
      "食べる [たべる] /(v1,vt) (1) to eat/(v1,vt) (2) to live on (e.g. a salary)/to live off/(P)/\n"
      "ディストピア /(n) dystopia/\n"
      "紙 [し] /(suf,ctr) (abbr) newspaper/\r\n"
      "broken line without senses\n"
      "空 [から] //\n";
  DictSource src = ParseEdict(text, "2021");
  EXPECT_EQ(src.Info.ID, "edict-ja-en");
  EXPECT_EQ(src.Info.Source, "ja");
  EXPECT_EQ(src.Info.License, "CC BY-SA 3.0");
  EXPECT_FALSE(src.Info.Attribution.empty());
  // Three records: the header is skipped, and the line without " /" and the line with only empty
  // items yield none.
  ASSERT_EQ(src.Records.size(), 3u);

  const core::DictRecord& eat = src.Records[0];
  EXPECT_EQ(eat.Word, "食べる");
  EXPECT_EQ(eat.Pron, "たべる");
  EXPECT_EQ(eat.Keys, std::vector<std::string>{"たべる"});
  // The unnumbered "to live off" joins sense 2, and the repeated "(v1,vt)" adds no tags twice.
  EXPECT_EQ(eat.Senses, (std::vector<std::string>{"to eat", "to live on (e.g. a salary); to live off"}));
  EXPECT_EQ(eat.Tags, (std::vector<std::string>{"v1", "vt"}));
  EXPECT_EQ(eat.Rank, 1);

  EXPECT_EQ(src.Records[1].Word, "ディストピア");
  EXPECT_TRUE(src.Records[1].Keys.empty());
  EXPECT_EQ(src.Records[1].Rank, 0);
  EXPECT_EQ(src.Records[2].Senses, std::vector<std::string>{"newspaper"});
  EXPECT_EQ(src.Records[2].Tags, (std::vector<std::string>{"suf", "ctr", "abbr"}));
}

TEST(EdictSource, DecodesEucJp) {
  EXPECT_EQ(DecodeEucJp("\xBF\xA9\xA4\xD9\xA4\xEB"), "食べる");
  // An invalid byte is replaced and decoding continues with the byte after it.
  EXPECT_EQ(DecodeEucJp("a\xFF"
                        "b"),
            "a\uFFFDb");
  // A lone trailing byte that cannot complete a character is still replaced, not dropped.
  EXPECT_EQ(DecodeEucJp("\xBF"), "\uFFFD");
}

}  // namespace
}  // namespace qs::tools
