// The vocabulary window of the real program as a screen reader reads it: opened from the tray
// (a fake tray host on the test bus), its sidebar and its list rows named by their words.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/testing/atspi_reader.h"
#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"
#include "core/base/clock.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::AccessibleReader;

TEST(VocabA11yDisplay, TheSidebarAndTheListRowsAreReadByName) {
  testing::TempHome home;
  std::filesystem::create_directories(home.dataDir());
  // Default settings are written to disk so the program has them at start.
  ASSERT_TRUE(core::DefaultSettings().Save(home.dataDir() + "/settings.json").has_value());
  {
    core::Vocab book(home.dataDir() + "/vocab.json", core::SystemClock());
    for (const char* w : {"ember", "lattice", "quill"}) {
      book.Record("en", w, "", "", {.Surface = w, .Sentence = "", .App = "", .Meaning = ""});
      book.SetSaved("en", w, true);
    }
    ASSERT_TRUE(book.Flush());
  }
  testing::FakeDesktop desk({.watcher = true});
  testing::Program p(home);
  ASSERT_TRUE(desk.waitFor("registered", 10s)) << p.log();
  ASSERT_TRUE(p.waitForLog("Quillsnap 已启动")) << p.log();
  std::string answer;
  // Retries until the fake tray's reply no longer starts with error; the item's label carries the
  // count of three due words.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        answer = desk.ask("click 生词本（3 个待复习）");
        return answer.rfind("error", 0) != 0;
      },
      10s))
      << answer;
  ASSERT_TRUE(testing::WaitForWindow("生词本")) << p.log();

  AccessibleReader rd;
  std::vector<testing::Seen> all;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read("生词本");
        // The 全部 item appearing in the accessibility tree marks the window as ready to read.
        return AccessibleReader::find(all, "list item", "全部") != nullptr;
      },
      5s))
      << testing::Dump(all);
  // The window opens on the overview.
  EXPECT_TRUE(AccessibleReader::find(all, "list item", "概览")->selected) << testing::Dump(all);
  // Activating 全部 should list one row per word and move the selection to it.
  ASSERT_TRUE(AccessibleReader::act(*AccessibleReader::find(all, "list item", "全部")));
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read("生词本");
        for (const char* w : {"ember", "lattice", "quill"})
          if (!AccessibleReader::find(all, "list item", w)) return false;
        return AccessibleReader::find(all, "list item", "全部")->selected;
      },
      5s))
      << testing::Dump(all) << p.log();
  // The browse page's search field is exposed as an entry.
  EXPECT_TRUE(AccessibleReader::find(all, "entry", "搜索词、意思或句子")) << testing::Dump(all);
}

}  // namespace
}  // namespace qs::app
