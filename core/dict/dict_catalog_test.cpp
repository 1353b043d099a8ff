/*
 * Checks the catalogue's key layout and round trip, its strict type rules, and its dropping of
 * each uninstallable row with exactly one warning.
 */
#include "core/dict/dict_catalog.h"

#include <gtest/gtest.h>

#include "core/base/log.h"

namespace qs::core {
namespace {

TEST(DictCatalog, RowsRoundTripWithHeaderKeysAtTheSameLevel) {
  CatalogDict row;
  row.Info = {"cedict-zh-en", "CC-CEDICT 汉英词典",     "zh-Hans", "en", "2026.01", 124263, "CC BY-SA 4.0",
              "MDBG",         "https://cc-cedict.org/", ""};
  row.File = "cedict-zh-en.qsd.gz";
  row.Size = 1234;
  row.InstalledSize = 5678;
  row.SHA256 = "ab12";
  // A second row that differs only in identifier and pronunciation style, to show that the
  // optional key appears only where it is set.
  CatalogDict ipa = row;
  ipa.Info.ID = "freedict-de-en";
  ipa.Info.PronStyle = "ipa";

  std::string text = EncodeDictCatalog({row, ipa});
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["dicts"][0]["installed_size"], 5678);
  EXPECT_EQ(doc["dicts"][0]["entries"], 124263);
  // The first row's empty pron_style is expected to be left out of the output.
  EXPECT_FALSE(doc["dicts"][0].contains("pron_style"));
  EXPECT_EQ(doc["dicts"][1]["pron_style"], "ipa");

  auto back = DecodeDictCatalog(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, (std::vector<CatalogDict>{row, ipa}));
}

TEST(DictCatalog, WrongTypesAreErrorsUnknownKeysIgnored) {
  // Unknown keys inside and outside a row are ignored.
  auto ok = DecodeDictCatalog(R"({"dicts":[{"id":"x","extra":[1],"size":7}],"other":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].Size, 7);
  for (const char* bad :
       {R"({"dicts":[{"size":"7"}]})", R"({"dicts":[{"id":3}]})", R"({"dicts":{}})", "[", "3"}) {
    EXPECT_FALSE(DecodeDictCatalog(bad)) << bad;
  }
}

TEST(DictCatalog, RowsThatCannotBeInstalledAreDroppedWithALogLine) {
  struct Case {
    const char* row;
    const char* why;  // empty: kept
  };
  const Case cases[] = {
      {R"({"id":"good","version":"1.0","file":"good.qsd.gz","size":3,"installed_size":9})", ""},
      {R"({"id":"../evil","file":"f"})", "标识不合规"},
      {R"({"id":"a/b","file":"f"})", "标识不合规"},
      {R"({"id":"a\u0000b","file":"f"})", "标识不合规"},
      {R"({"id":"","file":"f"})", "标识不合规"},
      {R"({"file":"f"})", "标识不合规"},
      {R"({"id":"ok","version":"../1","file":"f"})", "版本不合规"},
      {R"({"id":"ok","file":"f","size":-1})", "大小为负数"},
      {R"({"id":"ok","file":"f","installed_size":-5})", "大小为负数"},
      {R"({"id":"ok","file":"f\u0000.gz"})", "文件地址含控制字符"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // The sink captures the warning lines; the old sink is put back right after decoding so later
    // cases and tests log as before.
    auto old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    auto rows = DecodeDictCatalog(std::string(R"({"dicts":[)") + c.row + "]}");
    SetLogSink(old);
    // An uninstallable row is skipped, not an error, so decoding still succeeds.
    ASSERT_TRUE(rows) << c.row;
    if (std::string_view(c.why).empty()) {
      EXPECT_EQ(rows->size(), 1u) << c.row;
      EXPECT_TRUE(lines.empty()) << c.row;
      continue;
    }
    EXPECT_TRUE(rows->empty()) << c.row;
    ASSERT_EQ(lines.size(), 1u) << c.row;
    EXPECT_TRUE(lines[0].starts_with("⚠️  词典目录：跳过无法安装的条目")) << lines[0];
    // The reason ends the line, after the printable identifier.
    EXPECT_TRUE(lines[0].ends_with(c.why)) << lines[0];
    // Printable turns the NUL in an identifier into '?', so none reaches the log.
    EXPECT_EQ(lines[0].find('\0'), std::string::npos);
  }
}

}  // namespace
}  // namespace qs::core
