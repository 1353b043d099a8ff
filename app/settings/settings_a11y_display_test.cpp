// The real program's windows as a screen reader reads them: through the accessibility bus
// with libatspi, from another process, and driven by the keyboard alone.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "core/settings.h"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status
#undef Success

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Quillsnap 设置";

// One accessible object as a screen reader sees it.
struct Seen {
  std::string name, role;
  bool selected = false, checked = false, focused = false, showing = false;
  AtspiAccessible* obj = nullptr;  // owned by the Reader
};

class Reader {
 public:
  Reader() { atspi_init(); }
  ~Reader() { release(); }

  // Every object under the program's window with this title, in tree order, read afresh;
  // with every window of that program (its open menus too) when everything is asked for.
  std::vector<Seen> read(const std::string& title, bool everything = false) {
    release();
    std::vector<Seen> out;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    for (gint i = 0; i < atspi_accessible_get_child_count(desktop, nullptr); ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
      std::vector<AtspiAccessible*> wins;
      bool ours = false;
      for (gint j = 0; j < atspi_accessible_get_child_count(app, nullptr); ++j) {
        AtspiAccessible* win = atspi_accessible_get_child_at_index(app, j, nullptr);
        if (!win) continue;
        if (nameOf(win) == title) ours = true;
        wins.push_back(win);
      }
      for (auto* win : wins) {
        if (ours && (everything || nameOf(win) == title)) walk(win, out);
        g_object_unref(win);
      }
      g_object_unref(app);
    }
    g_object_unref(desktop);
    return out;
  }

  static const Seen* find(const std::vector<Seen>& all, const std::string& role, const std::string& name) {
    for (const Seen& s : all)
      if (s.role == role && s.name == name) return &s;
    return nullptr;
  }

  static bool act(const Seen& s) {
    AtspiAction* a = atspi_accessible_get_action_iface(s.obj);
    if (!a) return false;
    bool ok = atspi_action_do_action(a, 0, nullptr);
    g_object_unref(a);
    return ok;
  }

 private:
  static std::string nameOf(AtspiAccessible* a) {
    gchar* n = atspi_accessible_get_name(a, nullptr);
    std::string s = n ? n : "";
    g_free(n);
    return s;
  }
  void walk(AtspiAccessible* a, std::vector<Seen>& out) {
    Seen s;
    s.name = nameOf(a);
    gchar* r = atspi_accessible_get_role_name(a, nullptr);
    s.role = r ? r : "";
    g_free(r);
    if (AtspiStateSet* st = atspi_accessible_get_state_set(a)) {
      s.selected = atspi_state_set_contains(st, ATSPI_STATE_SELECTED);
      s.checked = atspi_state_set_contains(st, ATSPI_STATE_CHECKED);
      s.focused = atspi_state_set_contains(st, ATSPI_STATE_FOCUSED);
      s.showing = atspi_state_set_contains(st, ATSPI_STATE_SHOWING);
      g_object_unref(st);
    }
    s.obj = a;
    g_object_ref(a);
    held_.push_back(a);
    out.push_back(s);
    gint n = atspi_accessible_get_child_count(a, nullptr);
    for (gint i = 0; i < n && i < 2000; ++i) {
      AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr);
      if (!c) continue;
      walk(c, out);
      g_object_unref(c);
    }
  }
  void release() {
    for (auto* a : held_) g_object_unref(a);
    held_.clear();
  }
  std::vector<AtspiAccessible*> held_;
};

std::string dump(const std::vector<Seen>& all) {
  std::string s;
  for (const Seen& e : all)
    s += e.role + " '" + e.name + "'" + (e.selected ? " selected" : "") + (e.checked ? " checked" : "") +
         (e.focused ? " focused" : "") + "\n";
  return s;
}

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
  Reader rd;
  std::vector<Seen> all;
  const std::vector<std::string> tabs = {"通用", "快捷键", "词典", "模型", "隐私", "关于"};
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        for (const auto& t : tabs)
          if (!Reader::find(all, "page tab", t)) return false;
        return true;
      },
      5s))
      << dump(all);
  EXPECT_TRUE(Reader::find(all, "page tab list", ""));
  EXPECT_TRUE(Reader::find(all, "page tab", "通用")->selected) << dump(all);
  EXPECT_FALSE(Reader::find(all, "page tab", "关于")->selected) << dump(all);
  EXPECT_TRUE(Reader::find(all, "heading", "取词")) << dump(all);

  // The switch reads as checked, and its action turns it off as a click would.
  const Seen* sw = Reader::find(all, "toggle button", "截图识别");
  ASSERT_TRUE(sw) << dump(all);
  EXPECT_TRUE(sw->checked);
  ASSERT_TRUE(Reader::act(*sw));
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 5s))
      << r.settings();
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = Reader::find(all, "toggle button", "截图识别");
        return s && !s->checked;
      },
      5s))
      << dump(all);

  // Another tab through its action: it becomes the selected one, leftwards too.
  for (const char* t : {"关于", "快捷键", "通用"}) {
    all = rd.read(kTitle);
    const Seen* tab = Reader::find(all, "page tab", t);
    ASSERT_TRUE(tab) << dump(all);
    ASSERT_TRUE(Reader::act(*tab));
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          all = rd.read(kTitle);
          const Seen* s = Reader::find(all, "page tab", t);
          return s && s->selected;
        },
        5s))
        << t << "\n"
        << dump(all) << r.program->log();
  }

  // The language menu: a combo box whose action opens the menu of the target languages.
  all = rd.read(kTitle);
  const Seen* lang = Reader::find(all, "combo box", "目标语言");
  ASSERT_TRUE(lang) << dump(all);
  ASSERT_TRUE(Reader::act(*lang));
  std::vector<Seen> menu;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        menu = rd.read(kTitle, true);
        return Reader::find(menu, "check menu item", "简体中文") &&
               Reader::find(menu, "check menu item", "日语");
      },
      5s))
      << dump(menu);
  r.key(XK_Escape);
}

TEST(SettingsA11yDisplay, TheKeyboardAloneWalksTheTabsAndTogglesASwitch) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  Reader rd;
  std::vector<Seen> all;
  ASSERT_TRUE(testing::WaitUntil([&] { return Reader::find(rd.read(kTitle), "page tab", "通用"); }, 5s));
  r.x.Sleep(300ms);
  auto focusedName = [&] {
    all = rd.read(kTitle);
    for (const Seen& s : all)
      if (s.focused && s.role != "frame" && s.role != "filler") return s.name;
    return std::string();
  };
  // Tab reaches the tab row; the arrows walk it, selecting as they go, both ways.
  r.key(XK_Tab);
  EXPECT_TRUE(testing::WaitUntil([&] { return focusedName() == "通用"; }, 3s)) << dump(all);
  r.key(XK_Right);
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = Reader::find(all, "page tab", "快捷键");
        return s && s->selected && s->focused;
      },
      3s))
      << dump(all);
  r.key(XK_Left);
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kTitle);
        const Seen* s = Reader::find(all, "page tab", "通用");
        return s && s->selected;
      },
      3s))
      << dump(all);
  // Tab on to the switch, then Space turns it off and the file follows.
  bool reached = false;
  for (int i = 0; i < 40 && !reached; ++i) {
    r.key(XK_Tab);
    reached = testing::WaitUntil([&] { return focusedName() == "截图识别"; }, 300ms);
  }
  ASSERT_TRUE(reached) << dump(all);
  r.key(XK_space);
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 5s))
      << r.settings();
  // Shift+Tab goes back the same way.
  r.key(XK_Tab, true);
  EXPECT_TRUE(testing::WaitUntil([&] { return !focusedName().empty() && focusedName() != "截图识别"; }, 3s))
      << dump(all);
}

}  // namespace
}  // namespace qs::app
