// The tray item of the real program as a desktop's tray host meets it: registered with a
// watcher on the session bus, its menu read and clicked over dbusmenu.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"
#include "app/tray.h"
#include "core/base/clock.h"
#include "core/store/vocab.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeDesktop;
using testing::Program;
using testing::TempHome;

// The labels of a layout, "-" for a separator.
std::vector<std::string> labels(const json& entries) {
  std::vector<std::string> out;
  // Separators have no label, so they become "-"; every other entry must carry a string label, or
  // get throws.
  for (const auto& e : entries) out.push_back(e["type"] == "separator" ? "-" : e["label"].get<std::string>());
  return out;
}

// Returns the first top-level entry with that label, or nullptr; children of submenus are not
// searched.
const json* entry(const json& entries, const std::string& label) {
  for (const auto& e : entries)
    if (e["label"] == label) return &e;
  return nullptr;
}

// Asks for the layout until it holds; the last one read.
json layoutWhen(FakeDesktop& desk, const std::function<bool(const json&)>& cond) {
  json last;
  testing::WaitUntil(
      [&] {
        // Parsing without exceptions yields a discarded value for bad text, which is_array
        // rejects, so a non-JSON reply is just retried until the 5 s limit; the last reading is
        // returned even if the condition never held.
        last = json::parse(desk.ask("layout"), nullptr, false);
        return last.is_array() && cond(last);
      },
      5s);
  return last;
}

std::string prop(FakeDesktop& desk, const std::string& name) {
  // Any reply that is not a JSON string reads as empty.
  json v = json::parse(desk.ask("prop " + name), nullptr, false);
  return v.is_string() ? v.get<std::string>() : "";
}

TEST(TrayDisplay, MenuPauseDueWordsAndQuitThroughTheTrayHost) {
  FakeDesktop desk({.watcher = true, .fileManager = true});
  ASSERT_TRUE(desk.ready());
  TempHome home;
  std::filesystem::create_directories(home.dataDir());
  {
    // Three words saved for review, due now.
    core::Vocab book(home.dataDir() + "/vocab.json", core::SystemClock());
    // The three words are recorded and saved; the menu and title later count them as 3 due.
    for (const char* w : {"ember", "lattice", "quill"}) {
      book.Record("en", w, "", "", {.Surface = w, .Sentence = "", .App = "", .Meaning = ""});
      book.SetSaved("en", w, true);
    }
    ASSERT_TRUE(book.Flush());
  }
  // The probe program logs a recorded test word once it is up, and that word is checked in
  // vocab.json after quitting.
  Program p(home, {}, testing::ProgramPath("quillsnap_quit_probe"));
  ASSERT_TRUE(desk.waitFor("registered", 10s)) << p.log();
  ASSERT_TRUE(p.waitForLog("测试：已记录 lantern")) << p.log();

  json menu =
      layoutWhen(desk, [](const json& m) { return !m.empty() && m[0]["label"] == "单击「右 Ctrl」 查词"; });
  EXPECT_EQ(labels(menu),
            (std::vector<std::string>{"单击「右 Ctrl」 查词", "-", "框选翻译", "框选复制文字", "持续翻译区域",
                                      "-", "生词本（3 个待复习）", "-", "暂停取词", "设置…", "帮助",
                                      "检查更新…", "-", "退出 Quillsnap"}))
      << menu.dump();
  ASSERT_TRUE(entry(menu, "帮助"));
  EXPECT_EQ(labels((*entry(menu, "帮助"))["children"]),
            (std::vector<std::string>{"使用引导", "访问官网", "-", "截图识别调试", "打开反馈材料文件夹", "-",
                                      "开源许可"}));
  // The status row is disabled because the keyboard hook is active in this run.
  EXPECT_FALSE(menu[0]["enabled"].get<bool>());
  EXPECT_EQ((*entry(menu, "暂停取词"))["toggle"], "checkmark");
  EXPECT_EQ((*entry(menu, "持续翻译区域"))["toggle"], "checkmark");
  EXPECT_EQ((*entry(menu, "设置…"))["shortcut"], json::parse(R"([["Control", "comma"]])"));
  EXPECT_EQ((*entry(menu, "退出 Quillsnap"))["shortcut"], json::parse(R"([["Control", "q"]])"));
  EXPECT_EQ((*entry(menu, "框选翻译"))["shortcut"], json::parse(R"([["Alt", "Shift", "s"]])"));
  EXPECT_EQ(prop(desk, "Title"), "Quillsnap · 3 个生词待复习");
  const std::string blue = prop(desk, "IconName");
  // The host reads the icon through the IconName property, and the file there holds exactly the
  // active icon's PNG.
  EXPECT_EQ(testing::ReadFile(blue), trayIcon(false)) << blue;

  // The help entries open the diagnostics window and the private reports folder.
  ASSERT_NE(desk.ask("click 截图识别调试").rfind("error", 0), 0u);
  EXPECT_TRUE(testing::WaitForWindow("截图识别调试")) << p.log();
  // A reply beginning with "error" means the click was not delivered.
  ASSERT_NE(desk.ask("click 打开反馈材料文件夹").rfind("error", 0), 0u);
  EXPECT_EQ(desk.waitFor("ShowFolders "), "ShowFolders file://" + home.dataDir() + "/reports");
  EXPECT_TRUE(std::filesystem::is_directory(home.dataDir() + "/reports"));

  // Pausing shows up in the status row, the check state, the title (still with the due count), the
  // settings file and a different, grey icon file.
  ASSERT_NE(desk.ask("click 暂停取词").rfind("error", 0), 0u);
  menu = layoutWhen(desk, [](const json& m) { return !m.empty() && m[0]["label"] == "已暂停取词"; });
  EXPECT_EQ((*entry(menu, "暂停取词"))["state"], 1) << menu.dump();
  EXPECT_TRUE(testing::WaitUntil([&] { return prop(desk, "Title").starts_with("Quillsnap（已暂停）"); }));
  EXPECT_EQ(prop(desk, "Title"), "Quillsnap（已暂停） · 3 个生词待复习");
  EXPECT_NE(testing::ReadFile(home.dataDir() + "/settings.json").find("\"paused\": true"), std::string::npos);
  const std::string grey = prop(desk, "IconName");
  EXPECT_NE(grey, blue);
  EXPECT_EQ(testing::ReadFile(grey), trayIcon(true)) << grey;

  (void)desk.ask("click 退出 Quillsnap");
  // Quitting through the menu exits with status 0 and leaves the probe's word saved.
  EXPECT_EQ(p.waitExit(), 0) << p.log();
  EXPECT_NE(testing::ReadFile(home.dataDir() + "/vocab.json").find("\"lantern\""), std::string::npos);
}

// No fake desktop is started here, so no watcher registers the item and the host callback logs
// that no tray shows it; SIGTERM must then end the program with status 0.
TEST(TrayDisplay, WithoutATrayHostTheLogSaysSo) {
  TempHome home;
  Program p(home);
  EXPECT_TRUE(p.waitForLog("没有托盘程序显示 Quillsnap 的图标")) << p.log();
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(), 0) << p.log();
}

}  // namespace
}  // namespace qs::app
