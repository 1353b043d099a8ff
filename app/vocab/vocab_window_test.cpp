/*
 * Tests the window's text helpers directly, then drive a VocabView on the headless host through
 * the fixture. They check the figures of an empty and a busy book, the sidebar's badges and
 * language section, and the top-word chips. They also cover when data reloads, when a review round
 * starts, and how the chart grows, read back from pixels painted with cairo. The last test opens,
 * reopens and closes the window through openVocab with a shared slot.
 */
#include "app/vocab/vocab_window.h"

#include <cairo.h>

#include "app/vocab/vocab_window_fixture.h"
#include "app/vocab/word_list.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;

// Each unit rounds half up: 29 s is 0 minutes and 30 s is 1. 59 min 40 s stays in minutes as 60,
// and 23 h 40 min stays in hours as 24. 35 h 59 min is just under 1.5 days, so it gives 1 day,
// while 36 h gives 2. Zero and negative durations read as now.
TEST(VocabText, UntilTextRoundsHalfUpPerUnit) {
  const std::pair<std::chrono::system_clock::duration, const char*> cases[] = {
      {0s, "现在"},
      {-5s, "现在"},
      {29s, "0 分钟后"},
      {30s, "1 分钟后"},
      {90s, "2 分钟后"},
      {59min + 40s, "60 分钟后"},
      {1h, "1 小时后"},
      {23h + 40min, "24 小时后"},
      {24h, "1 天后"},
      {36h, "2 天后"},
      {35h + 59min, "1 天后"},
      {24h * 10, "10 天后"},
  };
  // The failure message prints the case's duration in whole seconds, so a failing row can be told
  // apart.
  for (const auto& [d, want] : cases) EXPECT_EQ(untilText(d), want) << std::chrono::seconds(d / 1s).count();
}

TEST(VocabText, MinutesAtTwelveSecondsACard) {
  // Twelve seconds a card, rounded up to whole minutes, never below one: 0 cards still gives 1
  // minute, 6 cards are 72 s and give 2, and 100 cards are 1200 s and give 20.
  const std::pair<int, const char*> cases[] = {{0, "1 分钟"},  {1, "1 分钟"},  {5, "1 分钟"},   {6, "2 分钟"},
                                               {10, "2 分钟"}, {11, "3 分钟"}, {100, "20 分钟"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(minutes(n), want) << n;
}

TEST(VocabText, WeekdayOfTheLocalDate) {
  // A fixed zone keeps the local date, and so the weekday, independent of the machine running the
  // test.
  core::ScopedTimeZone tz("UTC");
  // 2026-03-07 is a Saturday.
  const core::Time sat = std::chrono::sys_days(std::chrono::year{2026} / 3 / 7) + 12h;
  EXPECT_EQ(weekday(sat), "星期六");
  EXPECT_EQ(weekday(sat + 24h), "星期日");
  EXPECT_EQ(monthDay(sat), "3月7日");
  // Late on Saturday in UTC is already Sunday in Tokyo.
  core::ScopedTimeZone tokyo("JST-9");
  // 23:00 UTC on Saturday is 08:00 on Sunday at UTC+9.
  EXPECT_EQ(weekday(sat + 11h), "星期日");
}

TEST_F(VocabWindowTest, PageTitles) {
  open();
  // An unknown language code takes the first language's name, and the overview page is titled like
  // "all".
  const std::pair<const char*, const char*> cases[] = {
      {"known", "已掌握"}, {"learning", "学习中"}, {"new", "新词"},      {"all", "全部"},
      {"lang:ja", "日语"}, {"lang:xx", "英语"},    {"overview", "全部"},
  };
  for (const auto& [page, want] : cases) {
    view->page = page;
    EXPECT_EQ(view->pageTitle(), want) << page;
  }
}

TEST_F(VocabWindowTest, AnEmptyBook) {
  open();
  // In an empty book, each tile's text ends in a count of zero.
  for (const char* tile : {"tile-待复习", "tile-学习中", "tile-新词", "tile-已掌握"}) {
    auto t = w->find(tile);
    ASSERT_TRUE(t) << tile;
    EXPECT_TRUE(t->text.ends_with(" 0")) << t->text;
  }
  for (const char* item : {"overview", "review", "all", "learning", "new", "known"}) {
    auto it = under("sidebar", item);
    ASSERT_TRUE(it) << item;
    // Items with nothing to count carry no number at all, not even a zero.
    EXPECT_EQ(it->text.find_first_of("0123456789"), std::string::npos) << "no badge: " << it->text;
  }
  EXPECT_EQ(text("banner-title"), "现在没有要复习的词");
  EXPECT_FALSE(w->has("start"));
  EXPECT_TRUE(w->findAll("top-").empty());
  // With no words, neither the languages heading nor the most-looked-up heading is drawn.
  EXPECT_EQ(w->view().elements().end(),
            std::find_if(w->view().elements().begin(), w->view().elements().end(),
                         [](const ui::Element& e) { return e.text == "语言" || e.text == "查得最多的词"; }));
  EXPECT_EQ(text("streak"), "连续学习 0 天");
  EXPECT_EQ(text("today"), "今天查词 0 · 复习 0");
  EXPECT_EQ(text("date"), monthDay(host.clock().Now()) + " · " + weekday(host.clock().Now()));
  EXPECT_EQ(w->window().spec().title, "生词本");
}

// Paints the last frame; true when a painter asked for another frame.
bool paintAsks(ui::TestWindow& w, cairo_surface_t** out = nullptr) {
  // The surface has the window's size; with out given, the caller owns it and must destroy it.
  auto s = w.size();
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s.w), int(s.h));
  cairo_t* cr = cairo_create(surf);
  bool more = w.view().paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  if (out)
    *out = surf;
  else
    cairo_surface_destroy(surf);
  return more;
}

uint32_t pixel(cairo_surface_t* s, float x, float y) {
  const unsigned char* d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Rows are addressed through the stride, since an image row may be wider than width times four;
  // coordinates are truncated to whole pixels.
  return *reinterpret_cast<const uint32_t*>(d + int(y) * stride + int(x) * 4);
}

TEST_F(VocabWindowTest, ChartGrowsForSixHundredMillisecondsThenStops) {
  open();
  // Growth lasts 600 ms: it still asks for frames at 0 and 300 ms but no longer at 620 ms.
  EXPECT_TRUE(paintAsks(*w));
  w->advance(300);
  EXPECT_TRUE(paintAsks(*w));
  w->advance(320);
  EXPECT_FALSE(paintAsks(*w));
  // Coming back to the overview starts the growth again.
  ASSERT_TRUE(clickUnder("sidebar", "all"));
  ASSERT_TRUE(clickUnder("sidebar", "overview"));
  EXPECT_TRUE(paintAsks(*w));
}

TEST_F(VocabWindowTest, EmptyDaysAreStubsAndTheBusiestDayFillsThePlot) {
  open();
  w->advance(700);
  auto chart = w->find("chart");
  ASSERT_TRUE(chart);
  const ui::Rect r = chart->bounds;
  // One slot per day across the 14 days, with the baseline 16 above the chart's bottom; bars are
  // sampled at each slot's centre.
  const float base = r.y + r.h - 16, slot = r.w / 14;
  cairo_surface_t* s = nullptr;
  paintAsks(*w, &s);
  // The background is sampled at the chart's left edge, above where any stub reaches.
  const uint32_t bg = pixel(s, r.x + 2, base - 10);
  for (int i = 0; i < 14; ++i) {
    float cx = r.x + slot * (float(i) + 0.5f);
    // A stub is drawn one pixel above the baseline but not four above, so empty days stay short.
    EXPECT_NE(pixel(s, cx, base - 1), bg) << "stub " << i;
    EXPECT_EQ(pixel(s, cx, base - 4), bg) << "stub " << i << " is 2 high";
  }
  cairo_surface_destroy(s);

  // Today: the only day, so its bar is the full plot height less 6, reviews drawn solid.
  look("en", "walk", "a");
  look("en", "walk", "b");
  book->Review("en", "walk", core::GradeGood);
  frames();
  w->advance(700);
  paintAsks(*w, &s);
  const float cx = r.x + slot * 13.5f, top = r.y + 6;
  EXPECT_NE(pixel(s, cx, top + 1), bg);
  EXPECT_EQ(pixel(s, cx, top - 1), bg);
  // The lower third is the review share, in the full accent colour.
  EXPECT_NE(pixel(s, cx, base - 5), pixel(s, cx, top + 5));
  cairo_surface_destroy(s);
}

TEST_F(VocabWindowTest, FiguresOfABusyBook) {
  // walk, looked up twice, is learning and due; run, looked up once, is new; 猫 is known. That
  // gives one of each tile, three words, four lookups today, and one card taking 1 minute.
  look("en", "walk", "We walk.");
  look("en", "walk", "They walk.");  // saved, due now
  look("en", "run", "Run!");
  look("ja", "猫", "猫がいる。");
  book->SetKnown("ja", "猫", true);
  open();
  EXPECT_TRUE(w->find("tile-待复习")->text.ends_with(" 1"));
  EXPECT_TRUE(w->find("tile-学习中")->text.ends_with(" 1"));
  EXPECT_TRUE(w->find("tile-新词")->text.ends_with(" 1"));
  EXPECT_TRUE(w->find("tile-已掌握")->text.ends_with(" 1"));
  EXPECT_EQ(under("sidebar", "review")->text, "复习 1");
  EXPECT_EQ(under("sidebar", "all")->text, "全部 3");
  EXPECT_EQ(text("banner-title"), "有 1 个词该复习了");
  EXPECT_EQ(text("banner-note"), "用你当时读到的句子挖空来复习，大约 1 分钟。");
  EXPECT_EQ(text("today"), "今天查词 4 · 复习 0");
  EXPECT_EQ(text("streak"), "连续学习 1 天");
  // Tiles share the row equally.
  EXPECT_FLOAT_EQ(w->find("tile-新词")->bounds.w, w->find("tile-待复习")->bounds.w);
  // Languages in code order, each with its count.
  auto en = under("sidebar", "lang:en"), ja = under("sidebar", "lang:ja");
  ASSERT_TRUE(en && ja);
  EXPECT_EQ(en->text, "英语 2");
  EXPECT_EQ(ja->text, "日语 1");
  EXPECT_LT(en->bounds.y, ja->bounds.y);
}

TEST_F(VocabWindowTest, LanguageSectionOnlyWithTwoLanguagesAndUnknownCodesUnderTheFirstName) {
  // With a single language the section is hidden; adding "xx" shows it, under the first language's
  // name.
  look("en", "walk");
  open();
  EXPECT_FALSE(under("sidebar", "lang:en"));
  look("xx", "blorp");
  frames();
  auto xx = under("sidebar", "lang:xx");
  ASSERT_TRUE(xx);
  EXPECT_EQ(xx->text, "英语 1");
  ASSERT_TRUE(clickUnder("sidebar", "lang:xx"));
  EXPECT_EQ(text("title"), "英语");
  EXPECT_EQ(text("count"), "1 个");
}

TEST_F(VocabWindowTest, TopWordsAreEightByCountTiesInListingOrder) {
  // w3 leads with two lookups, and ties follow newest first, so the eight are w3, w9 down to w4,
  // then w2.
  for (int i = 0; i < 10; ++i) look("en", "w" + std::to_string(i));
  look("en", "w3", "again");
  open();
  auto chips = w->findAll("top-");
  ASSERT_EQ(chips.size(), 8u);
  EXPECT_EQ(chips[0].label, "w3");
  // Then the newest looked up first.
  EXPECT_EQ(chips[1].label, "w9");
  EXPECT_EQ(chips[7].label, "w2");
  // A chip opens the word's detail on the "all" page and clears the search.
  view->query = "zzz";
  ASSERT_TRUE(w->click("top-" + bookKey("en", "w5")));
  frames();
  EXPECT_EQ(view->page, "all");
  EXPECT_EQ(view->query, "");
  EXPECT_TRUE(w->has("detail-" + bookKey("en", "w5")));
}

TEST_F(VocabWindowTest, DataReloadOnChangeOrAfterAMinute) {
  open();
  // Frames without a book change or a minute passing keep the loaded data and its time.
  const auto at = view->data.at;
  frames();
  EXPECT_EQ(view->data.at, at) << "nothing changed";
  look("en", "walk");
  frames();
  EXPECT_EQ(view->data.all.size(), 1u);
  const auto second = view->data.at;
  // 59 s after the last load does not reload; two more seconds pass the minute and do.
  later(59s);
  frames();
  EXPECT_EQ(view->data.at, second);
  later(2s);
  frames();
  EXPECT_GT(view->data.at, second);
}

TEST_F(VocabWindowTest, ReviewStartsOnlyWhenComingFromAnotherPage) {
  look("en", "walk", "a");
  look("en", "walk", "b");
  open();
  // The due tile leads from the overview to review, which starts a round with the one due word.
  ASSERT_TRUE(w->click("tile-待复习"));
  EXPECT_EQ(view->page, "review");
  ASSERT_EQ(view->due.size(), 1u);
  view->revealed = true;
  view->due.push_back(view->due[0]);  // a marker that a new round would drop
  // Clicking review while already on it keeps the round, its marker and the revealed card.
  ASSERT_TRUE(clickUnder("sidebar", "review"));
  EXPECT_EQ(view->due.size(), 2u);
  EXPECT_TRUE(view->revealed);
  ASSERT_TRUE(clickUnder("sidebar", "all"));
  ASSERT_TRUE(clickUnder("sidebar", "review"));
  EXPECT_EQ(view->due.size(), 1u);
  EXPECT_FALSE(view->revealed);
}

TEST_F(VocabWindowTest, OpenReopenAndCtrlWClose) {
  std::shared_ptr<VocabView> slot;
  openVocab(slot, env());
  ASSERT_TRUE(slot);
  auto& win = static_cast<ui::HeadlessWindow&>(*slot->win);
  EXPECT_TRUE(win.visible());
  EXPECT_EQ(win.spec().minW, 760);
  EXPECT_EQ(win.spec().minH, 480);
  EXPECT_EQ(win.frame(), (ui::Rect{470, 220, 980, 640})) << "centred";
  // Runs one frame at the window's size, then pumps the host so that posted work and the close
  // take effect.
  auto frame = [&] {
    win.view().frame(host.nowMs(), {980, 640}, host.theme());
    host.pump();
  };
  frame();
  slot->goTo("known");
  slot->query = "walk";
  slot->sortBy = std::string(sortOptions[2]);
  VocabView* first = slot.get();
  // Reopening reuses the same view and returns it to the overview, while its search and order are
  // kept.
  openVocab(slot, env());
  EXPECT_EQ(slot.get(), first);
  EXPECT_EQ(slot->page, "overview");
  EXPECT_EQ(slot->query, "walk");
  EXPECT_EQ(slot->sortBy, sortOptions[2]);

  // Ctrl+W closes the window on the next frame, and the close empties the slot.
  win.view().push({.type = ui::InputEvent::Type::KeyDown, .key = ui::keys::W, .mods = ui::kCtrl});
  frame();
  EXPECT_TRUE(win.closed());
  EXPECT_FALSE(slot);
  openVocab(slot, env());
  ASSERT_TRUE(slot);
  // A view made after the close starts with an empty search and the first sort option.
  EXPECT_EQ(slot->query, "") << "a new window starts afresh";
  EXPECT_EQ(slot->sortBy, sortOptions[0]);
}

}  // namespace
}  // namespace qs::app
