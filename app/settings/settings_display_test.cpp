// The settings window of the real program: clicks and hotkeys through XTest, the effect read
// from the files the program writes. Where an element lies comes from the same view laid out
// headless with the same fonts and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/settings/fake_app_test.h"
#include "app/settings/settings_view.h"
#include "app/testing/harness.h"
#include "core/dict_catalog.h"
#include "core/settings.h"
#include "core/test_http_server.h"
#include "platform/secrets/fake_secret_service.h"
#include "platform/secrets/secret_store.h"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Quillsnap 设置";

// The centre of an element of the settings view in window DIP (= pixels at 96 DPI), laid
// out with default settings on the given tab, scrolled to the end when asked.
ui::Point where(std::string_view tab, std::string_view key, bool scrolledDown = false,
                const std::function<void(FakeApp&)>& setup = {}) {
  ui::HeadlessHost host;
  FakeApp app(host);
  if (setup) setup(app);
  SettingsView view(app);
  view.selectTab(tab);
  ui::TestWindow w(host, [&](ui::Frame& f) { view.view(f); }, {.w = 600, .h = 560});
  w.advance(300);
  if (scrolledDown) {
    w.wheel("content-" + std::string(tab), 5000);
    w.advance(300);
  }
  auto e = w.find(key);
  EXPECT_TRUE(e) << key;
  return e ? e->bounds.center() : ui::Point{};
}

// Whether another client can take the keyboard (the program's grab was released).
bool keyboardFree() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool ok = testing::WaitUntil(
      [&] {
        if (XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
            GrabSuccess)
          return false;
        XUngrabKeyboard(d, CurrentTime);
        return true;
      },
      2s);
  XCloseDisplay(d);
  return ok;
}

struct Running {
  TempHome home;
  std::unique_ptr<Program> program;
  testing::WindowInfo win;
  platform::testing::XTestDriver x;

  // A later start (settings on disk, so no welcome window), then a second start that brings
  // the settings window.
  explicit Running(std::map<std::string, std::string> env = {}) {
    fs::create_directories(home.dataDir());
    EXPECT_TRUE(core::DefaultSettings().Save(settingsPath()).has_value());
    program = std::make_unique<Program>(home, env);
    EXPECT_TRUE(program->waitForLog("Quillsnap 已启动")) << program->log();
    Program second(home, env);
    EXPECT_EQ(second.waitExit(5s), 0);
    auto w = testing::WaitForWindow(kTitle);
    EXPECT_TRUE(w) << program->log();
    if (w) win = *w;
  }
  std::string settingsPath() const { return home.dataDir() + "/settings.json"; }
  std::string settings() const { return testing::ReadFile(settingsPath()); }
  void click(ui::Point p) {
    x.MoveTo(win.x + int(p.x), win.y + int(p.y));
    x.Sleep(30ms);
    x.ButtonDown(1);
    x.Sleep(20ms);
    x.ButtonUp(1);
  }
  // Waits for the window's content, then shows the tab.
  void openTab(std::string_view tab) {
    x.Sleep(400ms);
    click(where("通用", "tab-" + std::string(tab)));
    x.Sleep(400ms);
  }
  // Types ASCII letters, digits and '-' as key taps.
  void type(std::string_view text) {
    for (char c : text) {
      char name[2] = {c, 0};
      unsigned long sym = c == '-' ? XK_minus : XStringToKeysym(name);
      x.Tap(x.Keycode(sym), 10ms);
      x.Sleep(10ms);
    }
  }
  void wheelDown(ui::Point p, int notches) {
    x.MoveTo(win.x + int(p.x), win.y + int(p.y));
    for (int i = 0; i < notches; ++i) {
      x.ButtonDown(5);
      x.ButtonUp(5);
      x.Sleep(10ms);
    }
    x.Sleep(300ms);
  }
};

TEST(SettingsDisplay, ASecondStartShowsTheWindowAndASwitchWritesTheFile) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  EXPECT_EQ(r.win.w, 600);
  EXPECT_EQ(r.win.h, 560);
  r.x.Sleep(400ms);  // the content has come in
  const auto start = std::chrono::steady_clock::now();
  r.click(where("通用", "switch-截图识别"));
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 2s))
      << r.settings();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms + 100ms);  // the click's own delays
}

TEST(SettingsDisplay, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.x.Sleep(400ms);
  const std::string entry = r.home.root() + "/config/autostart/quillsnap.desktop";
  r.wheelDown({300, 300}, 20);
  ui::Point sw = where("通用", "switch-登录时启动", true);
  r.click(sw);
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(entry); }, 2s)) << r.program->log();
  std::string text = testing::ReadFile(entry);
  EXPECT_NE(text.find("Exec=\"" + fs::canonical(testing::ProgramPath()).string() + "\""), std::string::npos)
      << text;
  r.x.Sleep(300ms);
  r.click(sw);
  ASSERT_TRUE(testing::WaitUntil([&] { return !fs::exists(entry); }, 2s));
}

TEST(SettingsDisplay, RecordingADoubleTapWithTheRealHooks) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("快捷键");
  r.click(where("快捷键", "recorder-0"));
  r.x.Sleep(300ms);
  uint8_t ctrlR = r.x.Keycode(XK_Control_R);
  r.x.Tap(ctrlR);
  r.x.Sleep(80ms);
  r.x.Tap(ctrlR);
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        core::Settings s = core::DefaultSettings();
        s.Hotkey.Double = true;
        return r.settings() == s.Encode();
      },
      3s))
      << r.settings() << r.program->log();
  EXPECT_TRUE(keyboardFree());
}

TEST(SettingsDisplay, ClosingTheWindowWhileRecordingKeepsTheHotkey) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("快捷键");
  r.click(where("快捷键", "recorder-1"));
  r.x.Sleep(300ms);
  // What a window manager sends for the close button.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = r.win.id;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, r.win.id, False, NoEventMask, &ev);
  XFlush(d);
  ASSERT_TRUE(testing::WaitUntil([&] {
    for (const auto& w : testing::TopWindows())
      if (w.name == kTitle && w.mapped) return false;
    return true;
  }));
  r.x.Tap(r.x.Keycode(XK_F5));
  r.x.Sleep(300ms);
  EXPECT_EQ(r.settings(), core::DefaultSettings().Encode());
  XCloseDisplay(d);
  EXPECT_TRUE(keyboardFree());
}

TEST(SettingsDisplay, ATypedKeyIsStoredInTheKeyringAfterAPause) {
  platform::testing::FakeSecretService keyring({});
  ASSERT_TRUE(keyring.ready());
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  r.click(where("模型", "api-key"));
  r.x.Sleep(100ms);
  r.type("sk-ant-test-9876");
  auto store = platform::SystemSecretStore();
  auto stored = [&] {
    auto v = store->Get("anthropic-api-key");
    return v && *v == "sk-ant-test-9876";
  };
  r.x.Sleep(400ms);
  EXPECT_FALSE(stored());  // not before the pause
  EXPECT_TRUE(testing::WaitUntil(stored, 3s)) << r.program->log();
}

TEST(SettingsDisplay, TheNoticesWindowOpensOnce) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("关于");
  r.wheelDown({300, 300}, 20);
  ui::Point b = where("关于", "licenses", true);
  r.click(b);
  ASSERT_TRUE(testing::WaitForWindow("开源许可")) << r.program->log();
  r.x.MoveTo(r.win.x + 10, r.win.y + 10);  // back over the settings window
  r.x.Sleep(200ms);
  r.click(b);
  r.x.Sleep(500ms);
  int shown = 0;
  for (const auto& w : testing::TopWindows()) shown += w.name == "开源许可" && w.mapped;
  EXPECT_EQ(shown, 1);
}

// The catalogue and files the build prepared, served on 127.0.0.1; with cut set, every
// dictionary file breaks off halfway.
struct Catalogue {
  std::string dir =
      std::string(std::getenv("QS_BUILD_DIR") ? std::getenv("QS_BUILD_DIR") : "build") + "/dicts";
  std::atomic<bool> cut{false};
  core::testing::TestHttpServer server{
      [this](const core::testing::ServedRequest& r, core::testing::ServerConn& c) {
        std::string name = r.path.substr(r.path.rfind('/') + 1);
        std::string body = testing::ReadFile(dir + "/" + name);
        if (name.empty() || body.empty()) return c.Reply(404, "");
        if (cut && name != "dicts.json") {
          c.Write(core::testing::ServerConn::Head(200, {{"Content-Length", std::to_string(body.size())}}));
          c.Write(std::string_view(body).substr(0, body.size() / 2));
          c.Close();
          return;
        }
        c.Reply(200, body);
      }};
  std::vector<core::CatalogDict> rows() const {
    auto r = core::DecodeDictCatalog(testing::ReadFile(dir + "/dicts.json"));
    return r ? *r : std::vector<core::CatalogDict>{};
  }
};

TEST(SettingsDisplay, DictionariesDownloadAndDelete) {
  Catalogue cat;
  auto rows = cat.rows();
  if (rows.empty()) GTEST_SKIP() << "no prepared dictionaries in " << cat.dir;
  // The smallest download keeps the test short.
  const core::CatalogDict d = *std::min_element(rows.begin(), rows.end(),
                                                [](const auto& a, const auto& b) { return a.Size < b.Size; });
  Running r({{"QUILLSNAP_DICT_URL", cat.server.URL() + "/dicts/"}});
  ASSERT_TRUE(r.x.Ok());
  r.openTab("词典");
  auto listed = [&](FakeApp& a) { a.dicts_.catalog = rows; };
  r.x.Sleep(1000ms);  // the catalogue arrives
  const std::string file = r.home.dataDir() + "/dicts/" + d.Info.ID + ".qsd";

  // A transfer cut halfway leaves no file and offers the retry.
  cat.cut = true;
  r.click(where("词典", "dict-get-" + d.Info.ID, false, listed));
  r.x.Sleep(1500ms);
  EXPECT_FALSE(fs::exists(file));
  cat.cut = false;
  r.click(where("词典", "dict-retry-" + d.Info.ID, false, [&](FakeApp& a) {
    listed(a);
    a.dicts_.downloads[d.Info.ID] = failed("连接中断");
  }));
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(file); }, 20s)) << r.program->log();
  r.x.Sleep(500ms);
  r.click(where("词典", "dict-del-" + d.Info.ID, false, [&](FakeApp& a) {
    listed(a);
    a.dicts_.installed[d.Info.ID] = d.Info;
  }));
  EXPECT_TRUE(testing::WaitUntil([&] { return !fs::exists(file); }, 3s));
}

TEST(SettingsDisplay, AFirstStartShowsTheWelcomeWindow) {
  TempHome home;
  Program p(home);
  auto w = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(w) << p.log();
  EXPECT_EQ(w->w, 560);
  EXPECT_EQ(w->h, 640);
}

}  // namespace
}  // namespace qs::app
