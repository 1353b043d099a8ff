#include <gtest/gtest.h>

#include "app/settings/fake_app_test.h"
#include "app/settings/settings_view.h"

namespace qs::app {
namespace {

core::CatalogDict dict(std::string id, std::string source, std::string target, std::string version,
                       int64_t entries = 0, int64_t size = 0, std::string license = "") {
  core::CatalogDict d;
  d.Info.ID = id;
  d.Info.Name = "词典 " + id;
  d.Info.Source = std::move(source);
  d.Info.Target = std::move(target);
  d.Info.Version = std::move(version);
  d.Info.Entries = entries;
  d.Info.License = std::move(license);
  d.Size = size;
  return d;
}

struct DictsTab : SettingsFixture {
  explicit DictsTab(const std::function<void(FakeApp&)>& setup = {}) : SettingsFixture("词典", setup) {}
  std::string tab() { return w->find("content-词典")->text; }
};

TEST(DictsTab, Descriptions) {
  struct Case {
    int64_t size;
    core::CatalogDict d;
    std::string want;
  } cases[] = {
      {52428800, dict("a", "en", "en", "1", 1250000, 0, "CC BY-SA 4.0"),
       "释义：英文 · 125.0 万条 · 50.0 MB · CC BY-SA 4.0"},
      {1000, dict("b", "ja", "zh", "1", 9999), "释义：中文 · 9999 条 · 1 KB"},
      {0, dict("c", "en", "fr", "1"), "释义："},
      {1048575, dict("d", "en", "zh", "1", 10000), "释义：中文 · 1.0 万条 · 1024 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(dictDesc(c.size, c.d.Info), c.want);
  EXPECT_EQ(formatSize(0), "0 KB");
  EXPECT_EQ(formatSize(1000), "1 KB");
  EXPECT_EQ(formatSize(1048576), "1.0 MB");
}

TEST(DictsTab, SectionsByTargetAndRowStates) {
  DictsTab t([](FakeApp& a) {
    a.settings_.TargetLang = "zh-Hant";
    auto& m = a.dicts_;
    m.catalog = {dict("ecdict", "en", "zh", "2", 0, 100), dict("jmdict", "ja", "en", "1"),
                 dict("cedict", "zh", "en", "1"), dict("wikt", "fr", "zh", "1"), dict("ko", "ko", "zh", "1")};
    m.installed["ecdict"] = dict("ecdict", "en", "zh", "1").Info;  // an older version
    m.installed["jmdict"] = dict("jmdict", "ja", "en", "1").Info;
    m.downloads["wikt"] = running(50, 200);
    m.downloads["cedict"] = failed("连接被重置");
    m.downloads["ko"] = running(10, 0);
  });
  std::string tab = t.tab();
  EXPECT_NE(tab.find("释义是繁体中文的词典"), std::string::npos);
  EXPECT_NE(tab.find("其他词典"), std::string::npos);
  EXPECT_GT(t.app.dicts_.refreshes, 0);
  EXPECT_EQ(t.app.dicts_.forced, 0);
  // Dictionaries into Chinese come first, in catalogue order.
  size_t ec = tab.find("词典 ecdict"), wikt = tab.find("词典 wikt"), ko = tab.find("词典 ko"),
         jm = tab.find("词典 jmdict");
  EXPECT_LT(ec, wikt);
  EXPECT_LT(wikt, ko);
  EXPECT_LT(ko, jm);
  EXPECT_TRUE(t.w->has("dict-del-ecdict"));
  EXPECT_TRUE(t.w->has("dict-update-ecdict"));
  EXPECT_TRUE(t.w->has("dict-ok-jmdict"));
  EXPECT_NE(t.w->find("dict-ok-jmdict")->text.find("已下载"), std::string::npos);
  EXPECT_TRUE(t.w->has("dict-cancel-wikt"));
  EXPECT_NE(tab.find("25%"), std::string::npos);
  EXPECT_TRUE(t.w->has("dict-retry-cedict"));
  EXPECT_NE(tab.find("下载失败：连接被重置"), std::string::npos);
  EXPECT_TRUE(t.w->has("dict-cancel-ko"));  // no total: no percentage
  EXPECT_EQ(tab.find("0%"), std::string::npos);

  ASSERT_TRUE(t.w->click("dict-update-ecdict"));
  ASSERT_TRUE(t.w->click("dict-cancel-wikt"));
  ASSERT_TRUE(t.w->click("dict-retry-cedict"));
  ASSERT_TRUE(t.w->click("dict-del-jmdict"));
  EXPECT_EQ(t.app.dicts_.started, (std::vector<std::string>{"ecdict", "cedict"}));
  EXPECT_EQ(t.app.dicts_.cancelled, (std::vector<std::string>{"wikt"}));
  EXPECT_EQ(t.app.dicts_.removed, (std::vector<std::string>{"jmdict"}));
  EXPECT_TRUE(t.w->has("dict-get-jmdict"));
}

TEST(DictsTab, EmptyCatalogue) {
  DictsTab t([](FakeApp& a) { a.dicts_.loading = true; });
  EXPECT_NE(t.tab().find("正在获取词典列表…"), std::string::npos);
  t.app.dicts_.loading = false;
  t.w->frame();
  EXPECT_NE(t.tab().find("暂时没有可下载的词典。"), std::string::npos);
  t.app.dicts_.err = "获取词典列表失败：连接被拒绝";
  t.w->frame();
  EXPECT_NE(t.tab().find("获取词典列表失败：连接被拒绝"), std::string::npos);
  ASSERT_TRUE(t.w->click("dict-retry"));
  EXPECT_EQ(t.app.dicts_.forced, 1);
}

TEST(DictsTab, CatalogueErrorIsTheFootnoteOverAnOlderCatalogue) {
  DictsTab t([](FakeApp& a) {
    a.dicts_.catalog = {dict("ecdict", "en", "zh", "1")};
    a.dicts_.err = "获取词典列表失败：超时";
  });
  EXPECT_NE(t.tab().find("获取词典列表失败：超时"), std::string::npos);
  EXPECT_EQ(t.tab().find("查词时按原文的语言自动选词典"), std::string::npos);
}

// The credits name the data of every dictionary with its licence, whatever the catalogue did.
TEST(DictsTab, CreditsNameEveryDictionaryAlsoWithoutACatalogue) {
  core::CatalogDict extra = dict("wikt-fr-zh", "fr", "zh", "1", 0, 0, "CC BY-SA 4.0");
  extra.Info.Attribution = "Wiktionary contributors";
  core::CatalogDict linked = dict("linked", "ko", "zh", "1", 0, 0, "MIT");
  linked.Info.Attribution = "See https://example.org/";
  struct Case {
    std::string name;
    std::function<void(FakeApp&)> setup;
    std::vector<std::string> want, absent;
  } cases[] = {
      {"catalogue unreadable, nothing installed",
       [](FakeApp& a) { a.dicts_.err = "无法打开 /opt/dicts/dicts.json：No such file or directory"; },
       {"ECDICT", "MIT", "CC-CEDICT", "MDBG", "CC BY-SA 4.0", "EDICT", "EDRDG", "FreeDict",
        "GPL-3.0-or-later"},
       {"://", "词典 "}},
      {"catalogue unreadable, one installed",
       [&](FakeApp& a) {
         a.dicts_.err = "Could not resolve host";
         a.dicts_.installed["wikt-fr-zh"] = extra.Info;
       },
       {"ECDICT", "词典 wikt-fr-zh：Wiktionary contributors，CC BY-SA 4.0"},
       {"://"}},
      {"catalogue with others",
       [&](FakeApp& a) {
         a.dicts_.catalog = {extra, linked, dict("nolicence", "it", "en", "1")};
       },
       {"词典 wikt-fr-zh：Wiktionary contributors，CC BY-SA 4.0", "词典 linked，MIT",
        "词典 nolicence，许可未注明"},
       {"://", "See "}},
  };
  for (const auto& c : cases) {
    DictsTab t(c.setup);
    ASSERT_TRUE(t.w->has("dict-credits")) << c.name;
    const std::string credits = t.w->find("dict-credits")->text;
    for (const auto& w : c.want)
      EXPECT_NE(credits.find(w), std::string::npos) << c.name << ": " << w << "\n" << credits;
    for (const auto& w : c.absent)
      EXPECT_EQ(credits.find(w), std::string::npos) << c.name << ": " << w << "\n" << credits;
    EXPECT_TRUE(credits.ends_with("。")) << credits;
  }
}

}  // namespace
}  // namespace qs::app
