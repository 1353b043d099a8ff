/*
 * Checks dictd number decoding and that ParseFreedict merges blocks sharing a headword and
 * collects index headwords as keys. It also checks that metadata, "?" entries and out-of-range
 * spans are skipped; num builds the index fields from known offsets and lengths.
 */
#include "tools/freedict_source.h"

#include <gtest/gtest.h>

namespace qs::tools {
namespace {

// The inverse of DecodeDictdNumber: it emits base-64 digits most significant first, so 0 is "A"
// and 116 is "B0".
std::string num(int64_t v) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 64]);
    v /= 64;
  } while (v > 0);
  return s;
}

TEST(FreedictSource, DictdNumbers) {
  EXPECT_EQ(DecodeDictdNumber("A"), 0);
  EXPECT_EQ(DecodeDictdNumber("B0"), 64 + 52);
  EXPECT_EQ(DecodeDictdNumber("/"), 63);
  EXPECT_EQ(DecodeDictdNumber(""), -1);
  EXPECT_EQ(DecodeDictdNumber("a-b"), -1);
}

TEST(FreedictSource, MergesEntriesOfOneHeadword) {
  const std::string blocks[] = {
      "00-database-info\nGerman - English\n",
      "Haus /hˈaʊs/ <neut, n, sg>\n [adm.] establishment <n>, institution <n>\n"
      "   Synonyms: {Einrichtung}\n\n see: {Häuser}\n\n",
      "Haus /hˈaʊs/ <neut, n, sg>\nhouse <n>\n      \"ein Haus bauen\"  - build a house\n"
      "         Note: a building\n see: {Häuser}\n",
      "Fahrrad /fˈɑːrɑːt/ <neut, n, sg>\nbicycle <n>, bike <n> [coll.] , pushbike <n> [Austr.]\n",
      "?\nstray\n",
  };
  std::string dict, index;
  const char* words[] = {"00-database-info", "haus", "haus", "fahrrad", "x"};
  // Each block follows the previous one, so its offset is the dict size before it is appended.
  for (size_t i = 0; i < std::size(blocks); ++i) {
    index += std::string(words[i]) + "\t" + num(dict.size()) + "\t" + num(blocks[i].size()) + "\n";
    dict += blocks[i];
  }
  // A second headword for the Fahrrad block, whose offset is found by stepping back over the last
  // two blocks.
  index +=
      "rad\t" + num(dict.size() - blocks[4].size() - blocks[3].size()) + "\t" + num(blocks[3].size()) + "\n";
  index += "bad\t" + num(dict.size()) + "\tZZZZ\n";  // past the end: skipped

  DictSource src = ParseFreedict(index, dict, "1.9");
  EXPECT_EQ(src.Info.ID, "freedict-de-en");
  EXPECT_EQ(src.Info.PronStyle, "ipa");
  EXPECT_EQ(src.Info.Source, "de");
  // Two records: the database info and the "?" block drop out, and both "haus" blocks merge into
  // one.
  ASSERT_EQ(src.Records.size(), 2u);
  const core::DictRecord& haus = src.Records[0];
  EXPECT_EQ(haus.Word, "Haus");
  EXPECT_EQ(haus.Pron, "hˈaʊs");
  EXPECT_EQ(haus.Tags, (std::vector<std::string>{"neut", "n", "sg"}));
  // Each block adds its own sense, with synonym, see, example and note lines dropped and grammar
  // marks removed.
  EXPECT_EQ(haus.Senses, (std::vector<std::string>{"[adm.] establishment, institution", "house"}));
  EXPECT_EQ(haus.Keys, std::vector<std::string>{"haus"});
  const core::DictRecord& rad = src.Records[1];
  EXPECT_EQ(rad.Senses, std::vector<std::string>{"bicycle, bike [coll.], pushbike [Austr.]"});
  EXPECT_EQ(rad.Keys, (std::vector<std::string>{"fahrrad", "rad"}));
}

}  // namespace
}  // namespace qs::tools
