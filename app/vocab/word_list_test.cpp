/*
 * Tests the word list at two levels. pageEntries is called directly on hand-built entries to check
 * searching, pages and stable sorts. WordListTest then drives a vocabulary window through the
 * shared fixture, whose SetUp looks up three words, and checks selection, search, status actions,
 * figures and sightings. ExportTest adds a per-test temporary folder and checks the save dialog,
 * the written file read back as Anki would read it, the file mode, and what a cancel or a failed
 * write leave behind. Dialog answers are queued on the headless host before the click that opens
 * the dialog.
 */
#include "app/vocab/word_list.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/vocab/vocab_window_fixture.h"
#include "core/base/log.h"
#include "core/store/vocab_export.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using core::VocabEntry;

// Reduces results to their words, so a whole order can be compared in one check.
std::vector<std::string> words(const std::vector<VocabEntry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.Word);
  return out;
}

// Builds an English entry whose lookups carry only the given sentences, in order, with Count set
// to their number.
VocabEntry entry(std::string word, std::string meaning = "", std::vector<std::string> sentences = {}) {
  VocabEntry e;
  e.Word = std::move(word);
  e.Lang = "en";
  e.Meaning = std::move(meaning);
  for (auto& s : sentences) {
    core::Lookup l;
    l.Sentence = std::move(s);
    e.Lookups.push_back(l);
  }
  e.Count = int(e.Lookups.size());
  return e;
}

TEST(PageEntries, SearchCoversFourFieldsInAnyCaseButNotOlderSightings) {
  std::vector<VocabEntry> all = {
      entry("Sing"),
      entry("walk", "to go on foot, WALKING"),
      entry("run", "", {"I was running late."}),
      entry("old", "", {"Nothing there.", "Older sighting with ing"}),  // newest last: it matches
      entry("ride", "", {"Riding along.", "No match now."}),
      entry("cat"),
  };
  // cat gets a lookup that has only a meaning, so it can be found only through the newest lookup's
  // meaning.
  core::Lookup inContext;
  inContext.Meaning = "Something (in context)";
  all[5].Lookups.push_back(inContext);
  const core::Time now{};
  // "ing" hits Sing by its lower-cased word, walk by its meaning, run and old by their newest
  // sentence, and cat through "Something". ride is left out because its newest sentence is "No
  // match now.".
  EXPECT_EQ(words(pageEntries(all, "all", "ing", "最近查过", now)),
            (std::vector<std::string>{"Sing", "walk", "run", "old", "cat"}));
  EXPECT_EQ(words(pageEntries(all, "all", "  ING\t", "最近查过", now)).size(), 5u);
  EXPECT_EQ(pageEntries(all, "all", " \t ", "最近查过", now).size(), all.size()) << "blanks show everything";
  EXPECT_TRUE(pageEntries(all, "all", "riding", "最近查过", now).empty()) << "an older sentence";
  // The separators keep a match from spanning two fields.
  EXPECT_TRUE(pageEntries(all, "all", "walkto", "最近查过", now).empty());
}

TEST(PageEntries, PagesAndStableSorts) {
  // Puts now well past the clock's zero, so due times on both sides of it are easy to write.
  const core::Time now = core::Time{} + 1000h;
  auto saved = [&](std::string w, int count, core::Time due) {
    VocabEntry e = entry(std::move(w));
    e.Count = count;
    e.Saved = true;
    e.Due = due;
    return e;
  };
  std::vector<VocabEntry> all = {
      entry("banana"),               // new
      saved("Cherry", 3, now + 5h),  // learning
      saved("apple", 1, now - 1h),   // due
      entry("Date"),                 // new
      saved("elder", 3, now + 1h),   // learning
  };
  all[0].Count = 3;
  all[3].Count = 1;
  VocabEntry fig = entry("fig");
  fig.Known = true;
  fig.Lang = "fr";
  // fig is known and French, so it is the only word on "known" and on "lang:fr".
  all.push_back(fig);
  struct Case {
    const char *page, *sort;
    std::vector<std::string> want;
  };
  // By count, banana, Cherry and elder tie at 3 and keep listing order, then apple and Date at 1,
  // then fig at 0. By next review: apple (now-1h), elder (+1h), Cherry (+5h), then the unsaved
  // words in listing order. An unknown sort name keeps the listing order.
  const Case cases[] = {
      {"all", "最近查过", {"banana", "Cherry", "apple", "Date", "elder", "fig"}},
      {"all", "查词次数", {"banana", "Cherry", "elder", "apple", "Date", "fig"}},
      {"all", "字母顺序", {"apple", "banana", "Cherry", "Date", "elder", "fig"}},
      {"all", "下次复习", {"apple", "elder", "Cherry", "banana", "Date", "fig"}},
      {"learning", "最近查过", {"Cherry", "apple", "elder"}},
      {"new", "最近查过", {"banana", "Date"}},
      {"known", "最近查过", {"fig"}},
      {"lang:fr", "最近查过", {"fig"}},
      {"lang:de", "最近查过", {}},
      {"all", "no such order", {"banana", "Cherry", "apple", "Date", "elder", "fig"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(words(pageEntries(all, c.page, "", c.sort, now)), c.want) << c.page << " " << c.sort;
}

class WordListTest : public VocabWindowTest {
 protected:
  void SetUp() override {
    look("en", "apple", "An apple a day.", "苹果");
    look("en", "Banana", "Banana split.", "香蕉");
    look("en", "cherry", "Cherry pie.", "樱桃");
    look("en", "cherry", "Cherry tree.");  // the newest, saved and due
  }
  // Opens the window, moves to the page and renders frames so the view reflects it.
  void openOn(const char* page) {
    open();
    view->goTo(page);
    frames();
  }
};

TEST_F(WordListTest, SelectionFollowsTheWordAcrossASortChange) {
  openOn("all");
  // cherry, Banana, apple: the first row is selected at first.
  EXPECT_TRUE(w->has("detail-" + bookKey("en", "cherry")));
  ASSERT_TRUE(w->click(bookKey("en", "banana")));
  EXPECT_EQ(view->sel, bookKey("en", "banana"));
  EXPECT_EQ(view->row, 1);
  ASSERT_TRUE(w->click("sort"));
  ASSERT_TRUE(w->chooseMenu("字母顺序"));
  frames();
  EXPECT_EQ(view->sortBy, "字母顺序");
  EXPECT_EQ(view->sel, bookKey("en", "banana"));
  // After the alphabetical sort Banana is second again; row was found from the kept key.
  EXPECT_EQ(view->row, 1) << "apple, Banana, cherry";
  // The keyboard moves it on once the list has the focus.
  ASSERT_TRUE(w->click(bookKey("en", "banana")));
  // Down moves the list row, and listPane writes the new key into sel.
  w->press(ui::keys::Down);
  EXPECT_EQ(view->sel, bookKey("en", "cherry"));
}

TEST_F(WordListTest, SearchFieldCtrlFAndTheEmptyLines) {
  openOn("all");
  w->press(ui::keys::F, ui::kCtrl);
  w->type("PIE");
  frames();
  EXPECT_EQ(view->query, "PIE");
  EXPECT_EQ(text("count"), "0 个") << "the pie sentence is cherry's older one";
  EXPECT_EQ(text("empty"), "没有找到「PIE」");
  EXPECT_TRUE(w->find("export")->disabled);
  // With no rows, row is -1, so the detail pane shows its placeholder.
  EXPECT_EQ(text("no-detail"), "选一个词看看详情");
  // Setting query directly acts like typing; "tree" matches cherry's newest sentence.
  view->query = "tree";
  frames();
  EXPECT_EQ(text("count"), "1 个");
  view->query.clear();
  // With an empty query and an emptied book, the empty line switches to the no-words text.
  book->Clear();
  frames();
  EXPECT_EQ(text("empty"), "还没有词。查单词时会自动记下来。");
  EXPECT_TRUE(w->find("export")->disabled);
}

TEST_F(WordListTest, DueWordIsOnLearningNotNewAndActionsReachTheBook) {
  // cherry is saved and due, so the new page leaves it out.
  openOn("new");
  EXPECT_FALSE(w->has(bookKey("en", "cherry")));
  view->goTo("learning");
  frames();
  EXPECT_EQ(text("count"), "1 个");
  EXPECT_EQ(text("status"), "待复习");
  EXPECT_EQ(text("fig-下次复习"), "下次复习 现在");
  EXPECT_EQ(text("save"), "移出复习");
  // Marking a saved word known takes it out of review: next the primary 加入复习 is offered.
  ASSERT_TRUE(clickUnder("browse", "known"));
  frames();
  // The learning page now has no rows, and with no query the empty line shows the no-words text.
  EXPECT_EQ(text("empty"), "还没有词。查单词时会自动记下来。") << "it left the page";
  view->goTo("all");
  view->sel = bookKey("en", "cherry");
  frames();
  EXPECT_EQ(text("status"), "已掌握");
  EXPECT_EQ(text("save"), "加入复习");
  EXPECT_EQ(under("browse", "known")->text, "取消已掌握");
  // Saving the known word again makes it due at once.
  ASSERT_TRUE(clickUnder("browse", "save"));
  frames();
  EXPECT_EQ(text("status"), "待复习") << "saved again: due at once";
}

TEST_F(WordListTest, FiguresAndSightings) {
  book->SetSaved("en", "apple", true);
  // GradeHard on a freshly saved word gives a half-day interval, shown as 12 hours.
  book->Review("en", "apple", core::GradeHard);  // half a day
  openOn("all");
  view->sel = bookKey("en", "apple");
  frames();
  EXPECT_EQ(text("status"), "12 小时后");
  EXPECT_EQ(text("fig-下次复习"), "下次复习 12 小时后");
  EXPECT_EQ(text("fig-间隔"), "间隔 12 小时");
  EXPECT_EQ(text("fig-复习过"), "复习过 1 次");
  EXPECT_EQ(text("fig-查过"), "查过 1 次");
  // A sighting card's text is its sentence followed by the local-time stamp.
  EXPECT_EQ(text("sighting-0").substr(0, 17), "An apple a day. 2");
  view->sel = bookKey("en", "banana");
  frames();
  // banana was never saved, so it has neither an interval nor a next review.
  EXPECT_EQ(text("fig-间隔"), "间隔 —");
  EXPECT_EQ(text("fig-下次复习"), "下次复习 —");
  // Newest sighting first, with its app and local time.
  view->sel = bookKey("en", "cherry");
  frames();
  auto s = w->findAll("sighting-");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].text.starts_with("Cherry tree.")) << s[0].text;
  EXPECT_TRUE(s[1].text.starts_with("Cherry pie.")) << s[1].text;
}

// The window the view shows in, so that its dialogs are kept above it.
ui::Window* giveWindow(VocabView& v, ui::HeadlessHost& host) {
  // Gives the view a headless window whose frame callback draws nothing.
  v.win = host.createWindow(vocabWindowSpec(), [](ui::Frame&) {});
  return v.win.get();
}

ui::Window* ownerOf(const ui::DialogOwner& o) {
  // Reads the window pointer that the headless host keeps as the owner's payload; an empty owner
  // means no window.
  return o ? *static_cast<ui::Window* const*>(o.get()) : nullptr;
}

TEST_F(WordListTest, DeleteAskedThenAnswered) {
  openOn("all");
  ui::Window* win = giveWindow(*view, host);
  ASSERT_TRUE(w->click(bookKey("en", "banana")));
  // The first delete gets answer 1, 取消, so nothing is removed.
  host.answerMessage(1);  // 取消
  ASSERT_TRUE(clickUnder("browse", "delete"));
  ASSERT_EQ(host.messages().size(), 1u);
  const auto& m = host.messages()[0];
  EXPECT_EQ(m.title, "从生词本删除「Banana」？");
  EXPECT_EQ(m.text, "它的查词记录和复习进度会一起删掉。");
  EXPECT_EQ(m.kind, ui::MessageKind::Warning);
  EXPECT_EQ(m.buttons, (std::vector<std::string>{"删除", "取消"}));
  EXPECT_EQ(ownerOf(m.owner), win);
  EXPECT_EQ(book->Len(), 3u);
  // Answer 0 is 删除: Banana goes, and the selection falls to the first remaining row.
  host.answerMessage(0);
  ASSERT_TRUE(clickUnder("browse", "delete"));
  frames();
  EXPECT_EQ(book->Len(), 2u);
  EXPECT_EQ(view->row, 0);
  EXPECT_EQ(view->sel, bookKey("en", "cherry")) << "the first remaining row";
  // A dismissed dialog deletes nothing.
  ASSERT_TRUE(clickUnder("browse", "delete"));
  frames();
  EXPECT_EQ(book->Len(), 2u);
}

// Reads a file as Anki's text import does: "#key:value" header lines, then one note per line
// with fields split by the separator.
struct AnkiFile {
  std::map<std::string, std::string> headers;
  std::vector<std::vector<std::string>> notes;
};
// Header lines are read only before the first note line; each header key is the text between '#'
// and the first ':'.
AnkiFile parseAnki(const std::string& text) {
  AnkiFile out;
  std::istringstream in(text);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    if (!body && line.starts_with("#")) {
      auto colon = line.find(':');
      out.headers[line.substr(1, colon - 1)] = line.substr(colon + 1);
      continue;
    }
    body = true;
    std::vector<std::string> fields;
    size_t from = 0;
    // Every tab ends a field and the text after the last tab is the final field, so a line with
    // two tabs gives three fields.
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    out.notes.push_back(fields);
  }
  return out;
}

class ExportTest : public WordListTest {
 protected:
  // The process id and the test name keep the folders of parallel runs and of different tests
  // apart; TearDown removes the folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("qs-vocab-export-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    WordListTest::SetUp();
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
};

TEST_F(ExportTest, WritesTheShownRowsAndShowsTheFile) {
  // A sentence the recording masked is exported as stored.
  look("en", "token", "my key is [已隐藏] ok", "", "", "term");
  openOn("all");
  view->sortBy = "字母顺序";
  frames();
  const std::string path = (dir / "Quillsnap 生词本.txt").string();
  host.answerSave(path);
  ui::Window* win = giveWindow(*view, host);
  ASSERT_TRUE(w->click("export"));
  ASSERT_EQ(host.saves().size(), 1u);
  const auto& d = host.saves()[0];
  EXPECT_EQ(ownerOf(d.owner), win);
  EXPECT_EQ(d.title, "导出生词本");
  EXPECT_EQ(d.suggestedName, "Quillsnap 生词本.txt");
  EXPECT_EQ(d.accept, "导出");
  EXPECT_EQ(d.filters, (std::vector<std::pair<std::string, std::string>>{{"文本", "*.txt"}}));
  EXPECT_FALSE(d.folder.empty());

  // The file must equal ExportTSV of the rows shown, in the order shown.
  const std::string bytes = read(path);
  EXPECT_EQ(bytes, core::ExportTSV(view->data.rows));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; 0644 is the mode exportRows passes.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(host.revealedFiles(), std::vector<std::string>{path});
  EXPECT_EQ(view->notice, "已导出 4 个词：在 Anki 里用「文件 → 导入」选这个文件。");
  EXPECT_EQ(text("notice"), view->notice);

  AnkiFile anki = parseAnki(bytes);
  EXPECT_EQ(anki.headers["separator"], "tab");
  ASSERT_EQ(anki.notes.size(), 4u);
  std::vector<std::string> fronts;
  for (const auto& n : anki.notes) {
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[2], "quillsnap en");
    fronts.push_back(n[0]);
  }
  // The fronts follow the alphabetical order of the shown rows.
  EXPECT_EQ(fronts, (std::vector<std::string>{"An ____ a day.", "____ split.", "____ tree.", "token"}))
      << "the cloze sentences in the shown order";
  EXPECT_EQ(anki.notes[0][1], "apple — 苹果 ｜ An apple a day.");
  EXPECT_EQ(anki.notes[3][1], "token ｜ my key is [已隐藏] ok");
}

TEST_F(ExportTest, CancelKeepsTheNoticeAndAFailureLeavesNoPartialFile) {
  openOn("all");
  view->notice = "earlier";
  // No save answer is queued, so the dialog counts as cancelled and the old notice stays.
  ASSERT_TRUE(w->click("export"));  // no answer: cancelled
  EXPECT_EQ(view->notice, "earlier");
  EXPECT_TRUE(host.revealedFiles().empty());

  std::vector<std::string> logged;
  // Captures log lines, so the test can check that the failure is logged exactly once.
  auto old = core::SetLogSink([&](std::string_view l) { logged.emplace_back(l); });
  // The target is a folder: the write fails at the rename, after the copy was written.
  const auto target = dir / "taken.txt";
  std::filesystem::create_directories(target / "inside");
  // A file of the user's that only shares the name's start stays.
  const auto theirs = dir / "taken.txt.tmp";
  std::ofstream(theirs) << "the user's own";
  host.answerSave(target.string());
  ASSERT_TRUE(w->click("export"));
  core::SetLogSink(old);
  EXPECT_TRUE(view->notice.starts_with("导出失败：")) << view->notice;
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("导出生词本失败：")) << logged[0];
  EXPECT_TRUE(host.revealedFiles().empty());
  EXPECT_EQ(read(theirs), "the user's own");
  // Only the target folder and the user's file may remain in the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(e.path() == target || e.path() == theirs) << "left behind: " << e.path();

  // A second export replaces the notice.
  host.answerSave((dir / "ok.txt").string());
  // A successful export after the failure replaces the failure notice. It counts 3 words because
  // token is not looked up in this test.
  ASSERT_TRUE(w->click("export"));
  EXPECT_EQ(view->notice, "已导出 3 个词：在 Anki 里用「文件 → 导入」选这个文件。");
}

}  // namespace
}  // namespace qs::app
