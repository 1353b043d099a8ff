// The real program's windows as a screen reader reads them: through the accessibility bus
// with libatspi, from another process, and driven by the keyboard alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/testing/atspi_reader.h"
#include "app/testing/harness.h"
#include "core/store/settings.h"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status
#undef Success

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::AccessibleReader;
using testing::Program;
using testing::Seen;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Quillsnap 设置";

// A started program (settings on disk, so no welcome window) whose settings window a second
// start brought forward.
struct Running {
  TempHome home;
  std::unique_ptr<Program> program;
  testing::WindowInfo win;
  platform::testing::XTestDriver x;

  Running() {
    fs::create_directories(home.dataDir());
    EXPECT_TRUE(core::DefaultSettings().Save(settingsPath()).has_value());
    program = std::make_unique<Program>(home);
    EXPECT_TRUE(program->waitForLog("Quillsnap 已启动")) << program->log();
    Program second(home);
    EXPECT_EQ(second.waitExit(5s), 0);
    auto w = testing::WaitForWindow(kTitle);
    EXPECT_TRUE(w) << program->log();
    if (w) win = *w;
  }
  std::string settingsPath() const { return home.dataDir() + "/settings.json"; }
  std::string settings() const { return testing::ReadFile(settingsPath()); }
  void key(unsigned long sym, bool shift = false) {
    if (shift) x.KeyDown(x.Keycode(XK_Shift_L));
    x.Tap(x.Keycode(sym), 10ms);
    if (shift) x.KeyUp(x.Keycode(XK_Shift_L));
    x.Sleep(30ms);
  }
};

TEST(SettingsA11yDisplay, AScreenReaderReadsTheTabsAndTogglesASwitch) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  AccessibleReader rd;
  std::vector<Seen> all;
  const std::vector<std::string> tabs = {"通用", "快捷键", "词典", "模型", "隐私", "关于"};
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        for (const auto& t : tabs)
          if (!AccessibleReader::find(all, "page tab", t)) return false;
        return true;
      },
      5s))
      << testing::Dump(all);
  EXPECT_TRUE(AccessibleReader::find(all, "page tab list", ""));
  EXPECT_TRUE(AccessibleReader::find(all, "page tab", "通用")->selected) << testing::Dump(all);
  EXPECT_FALSE(AccessibleReader::find(all, "page tab", "关于")->selected) << testing::Dump(all);
  EXPECT_TRUE(AccessibleReader::find(all, "heading", "取词")) << testing::Dump(all);

  // The switch reads as checked, and its action turns it off as a click would.
  const Seen* sw = AccessibleReader::find(all, "toggle button", "截图识别");
  ASSERT_TRUE(sw) << testing::Dump(all);
  EXPECT_TRUE(sw->checked);
  ASSERT_TRUE(AccessibleReader::act(*sw));
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 5s))
      << r.settings();
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = AccessibleReader::find(all, "toggle button", "截图识别");
        return s && !s->checked;
      },
      5s))
      << testing::Dump(all);

  // Another tab through its action: it becomes the selected one, leftwards too.
  for (const char* t : {"关于", "快捷键", "通用"}) {
    all = rd.read(kTitle);
    const Seen* tab = AccessibleReader::find(all, "page tab", t);
    ASSERT_TRUE(tab) << testing::Dump(all);
    ASSERT_TRUE(AccessibleReader::act(*tab));
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          all = rd.read(kTitle);
          const Seen* s = AccessibleReader::find(all, "page tab", t);
          return s && s->selected;
        },
        5s))
        << t << "\n"
        << testing::Dump(all) << r.program->log();
  }

  // The language menu: a combo box whose action opens the menu of the target languages.
  all = rd.read(kTitle);
  const Seen* lang = AccessibleReader::find(all, "combo box", "目标语言");
  ASSERT_TRUE(lang) << testing::Dump(all);
  ASSERT_TRUE(AccessibleReader::act(*lang));
  std::vector<Seen> menu;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        menu = rd.read(kTitle, true);
        return AccessibleReader::find(menu, "check menu item", "简体中文") &&
               AccessibleReader::find(menu, "check menu item", "日语");
      },
      5s))
      << testing::Dump(menu);
  r.key(XK_Escape);
}

TEST(SettingsA11yDisplay, TheKeyboardAloneWalksTheTabsAndTogglesASwitch) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  AccessibleReader rd;
  std::vector<Seen> all;
  ASSERT_TRUE(
      testing::WaitUntil([&] { return AccessibleReader::find(rd.read(kTitle), "page tab", "通用"); }, 5s));
  r.x.Sleep(300ms);
  // The focused control's name and its place in tree order.
  auto focused = [&] {
    all = rd.read(kTitle);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].focused && all[i].role != "frame" && all[i].role != "filler")
        return std::pair{all[i].name, int(i)};
    return std::pair{std::string(), -1};
  };
  auto focusedName = [&] { return focused().first; };
  // Tab reaches the tab row; the arrows walk it, selecting as they go, both ways.
  r.key(XK_Tab);
  EXPECT_TRUE(testing::WaitUntil([&] { return focusedName() == "通用"; }, 3s)) << testing::Dump(all);
  r.key(XK_Right);
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = AccessibleReader::find(all, "page tab", "快捷键");
        return s && s->selected && s->focused;
      },
      3s))
      << testing::Dump(all);
  r.key(XK_Left);
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = AccessibleReader::find(all, "page tab", "通用");
        return s && s->selected;
      },
      3s))
      << testing::Dump(all);
  // Tab on to the switch, then Space turns it off and the file follows.
  auto last = focused();
  bool reached = last.first == "截图识别";
  for (int i = 0; i < 40 && !reached; ++i) {
    r.key(XK_Tab);
    // Each Tab moves the focus on: wait for the move, then see where it landed.
    std::pair<std::string, int> now;
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
          now = focused();
          return now.second >= 0 && now.second != last.second;
        },
        3s))
        << testing::Dump(all);
    last = now;
    reached = now.first == "截图识别";
  }
  ASSERT_TRUE(reached) << testing::Dump(all);
  r.key(XK_space);
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 5s))
      << r.settings();
  // Shift+Tab goes back the same way.
  r.key(XK_Tab, true);
  EXPECT_TRUE(testing::WaitUntil([&] { return !focusedName().empty() && focusedName() != "截图识别"; }, 3s))
      << testing::Dump(all);
}

}  // namespace
}  // namespace qs::app
