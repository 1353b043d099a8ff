// The settings window of the real program: clicks and hotkeys through XTest, the effect read
// from the files the program writes. Where an element lies comes from the same view laid out
// headless with the same fonts and settings.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/settings/fake_app_test.h"
#include "app/settings/settings_view.h"
#include "app/shell/fake_model_server.h"
#include "app/testing/harness.h"
#include "app/welcome.h"
#include "core/base/digest.h"
#include "core/base/gzip.h"
#include "core/dict/dict_catalog.h"
#include "core/dict/dict_download.h"
#include "core/dict/dict_writer.h"
#include "core/store/settings.h"
#include "core/testing/test_http_server.h"
#include "platform/secrets/fake_secret_service.h"
#include "platform/secrets/secret_store.h"
#include "platform/testing/xtest_driver.h"
#include "toolkit/text/text.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status
#undef Success
#include <cairo.h>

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

// The settings view laid out headless at the window's size over a fake in the same state as
// the program: where its elements lie and what they look like.
struct Headless {
  ui::HeadlessHost host;
  FakeApp app{host};
  std::unique_ptr<SettingsView> view;
  std::unique_ptr<ui::TestWindow> w;

  explicit Headless(std::string_view tab, const std::function<void(FakeApp&)>& setup = {}) {
    if (setup) setup(app);
    app.loadAPIKey();
    view = std::make_unique<SettingsView>(app);
    view->selectTab(tab);
    w = std::make_unique<ui::TestWindow>(
        host, [this](ui::Frame& f) { view->view(f); }, ui::WindowSpec{.w = 600, .h = 560});
    w->advance(300);
  }
  ~Headless() {
    w.reset();
    view.reset();
  }
  ui::Rect rect(std::string_view key) {
    auto e = w->find(key);
    EXPECT_TRUE(e) << key;
    return e ? e->bounds : ui::Rect{};
  }
  // A picture of the view now, in a file beside the test's others.
  std::string png(const std::string& name) {
    std::string path = (fs::temp_directory_path() / ("qs-display-settings-" + name + ".png")).string();
    EXPECT_TRUE(w->renderPng(path).has_value());
    return path;
  }
};

// The pixels of a PNG file (RGB24 or ARGB32 as cairo reads it).
class Picture {
 public:
  explicit Picture(const std::string& path) : s_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(s_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int w() const { return cairo_image_surface_get_width(s_); }
  int h() const { return cairo_image_surface_get_height(s_); }
  uint32_t at(int x, int y) const {
    const unsigned char* d = cairo_image_surface_get_data(s_);
    return reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s_))[x] & 0xffffff;
  }

 private:
  cairo_surface_t* s_;
};

int channelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  return d;
}

// How many pixels inside r are within tol of the colour.
int pixelsNear(const Picture& p, ui::Rect r, uint32_t rgb, int tol = 60) {
  int n = 0;
  for (int y = std::max(0, int(r.y)); y < std::min(p.h(), int(r.y + r.h)); ++y)
    for (int x = std::max(0, int(r.x)); x < std::min(p.w(), int(r.x + r.w)); ++x)
      n += channelDiff(p.at(x, y), rgb) <= tol;
  return n;
}

// The summed difference of two pictures inside r.
int64_t difference(const Picture& a, const Picture& b, ui::Rect r) {
  int64_t sum = 0;
  for (int y = std::max(0, int(r.y)); y < std::min({a.h(), b.h(), int(r.y + r.h)}); ++y)
    for (int x = std::max(0, int(r.x)); x < std::min({a.w(), b.w(), int(r.x + r.w)}); ++x)
      sum += channelDiff(a.at(x, y), b.at(x, y));
  return sum;
}

// Whether the window's pixels inside r look more like the picture `like` than `unlike`.
::testing::AssertionResult looksLike(const std::string& shot, const std::string& like,
                                     const std::string& unlike, ui::Rect r) {
  Picture s(shot), a(like), b(unlike);
  if (!s.ok() || !a.ok() || !b.ok()) return ::testing::AssertionFailure() << "a picture is missing";
  int64_t da = difference(s, a, r), db = difference(s, b, r);
  if (da < db) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "difference " << da << " to " << like << ", " << db << " to "
                                       << unlike << " (window: " << shot << ")";
}

// Where a test keeps its screenshot of the window (left for a look when it fails).
std::string shotPath(const std::string& name) {
  return (fs::temp_directory_path() / ("qs-display-shot-" + name + ".png")).string();
}

// Waits until a screenshot of the window (kept in shot) shows the colour inside r.
bool showsColour(unsigned long win, const std::string& shot, ui::Rect r, uint32_t rgb,
                 std::chrono::milliseconds limit = 3s) {
  return testing::WaitUntil(
      [&] { return testing::Screenshot(win, shot) && pixelsNear(Picture(shot), r, rgb) > 20; }, limit);
}

constexpr uint32_t kDanger = 0xd70015;   // the light palette's
constexpr uint32_t kSuccess = 0x28a745;  // the light palette's

// A catalogue address on this machine that has nothing, so that a start never reaches for
// the real one.
struct NoCatalogue {
  core::testing::TestHTTPServer server{
      [](const core::testing::ServedRequest&, core::testing::ServerConn& c) { c.Reply(404, ""); }};
  std::map<std::string, std::string> env() const {
    return {{"QUILLSNAP_DICT_URL", server.URL() + "/dicts/"}};
  }
};

struct Running {
  NoCatalogue nothing;
  TempHome home;
  std::unique_ptr<Program> program;
  testing::WindowInfo win;
  platform::testing::XTestDriver x;

  // A later start (settings on disk, so no welcome window), then a second start that brings
  // the settings window.
  explicit Running(std::map<std::string, std::string> env = {},
                   const core::Settings& settings = core::DefaultSettings()) {
    env.merge(nothing.env());  // unless the test serves one
    fs::create_directories(home.dataDir());
    EXPECT_TRUE(settings.Save(settingsPath()).has_value());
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
  // Waits until the window's pixels around `key` look as the tab does after `now` rather than
  // after `before`: a click sent earlier lands on a row the window has not drawn yet.
  bool shows(std::string_view tab, const std::string& key, const std::function<void(FakeApp&)>& now,
             const std::function<void(FakeApp&)>& before) {
    Headless a(tab, now), b(tab, before);
    const ui::Rect r = a.rect(key).grown(8);
    const std::string like = a.png(key), unlike = b.png(key + "-before"), shot = shotPath(key);
    return testing::WaitUntil(
        [&] { return testing::Screenshot(win.id, shot) && looksLike(shot, like, unlike, r); });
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
  // Types an API key into the model tab's key field.
  void typeKey(std::string_view key) {
    openTab("模型");
    click(where("模型", "api-key"));
    x.Sleep(100ms);
    type(key);
  }
  // Negative notches scroll up.
  void wheelDown(ui::Point p, int notches) {
    x.MoveTo(win.x + int(p.x), win.y + int(p.y));
    const unsigned button = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
      x.ButtonDown(button);
      x.ButtonUp(button);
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
  r.click(where("通用", "switch-截图识别"));
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return r.settings().find("\"ocr_enabled\": false") != std::string::npos; }, 20s))
      << r.settings();
}

// Every tab reached from every other, leftwards and rightwards: the program lives on and the
// toolbar shows the tab clicked (its title and the slider under its button).
TEST(SettingsDisplay, EveryTabOpensFromEveryOtherTab) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  const std::vector<std::string> tabs = {"通用", "快捷键", "词典", "模型", "隐私", "关于"};
  std::map<std::string, std::string> looks;  // each tab's toolbar as the view draws it
  for (const auto& t : tabs) looks[t] = Headless(t).png("toolbar-" + t);
  const ui::Rect toolbar{0, 0, 600, 80};
  const std::string shot = shotPath("tab-walk");
  std::string at = "通用";
  auto go = [&](const std::string& to) {
    SCOPED_TRACE(at + " -> " + to);
    r.click(where("通用", "tab-" + to));
    const std::string from = at;
    at = to;
    ASSERT_FALSE(r.program->waitExit(0ms)) << "the program ended on " << from << " -> " << to << "\n"
                                           << r.program->log();
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          return testing::Screenshot(r.win.id, shot) && looksLike(shot, looks[to], looks[from], toolbar);
        },
        3s))
        << looksLike(shot, looks[to], looks[from], toolbar);
  };
  r.x.Sleep(400ms);  // the content has come in
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (at != tabs[i]) go(tabs[i]);
    for (size_t j = i + 1; j < tabs.size(); ++j) {
      go(tabs[j]);
      go(tabs[i]);
      if (HasFatalFailure()) return;
    }
  }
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

TEST(SettingsDisplay, LaunchAtLoginThatCannotBeWrittenSaysSoAndStaysOff) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  // A file where the autostart folder belongs: no entry can be written below it.
  std::ofstream(r.home.root() + "/config/autostart") << "not a folder";
  r.x.Sleep(400ms);
  r.wheelDown({300, 300}, 20);
  r.click(where("通用", "switch-登录时启动", true));
  auto scrolled = [](std::function<void(FakeApp&)> setup) {
    auto h = std::make_unique<Headless>("通用", setup);
    h->w->wheel("content-通用", 5000);
    h->w->advance(300);
    EXPECT_TRUE(h->w->click("switch-登录时启动"));
    h->w->advance(300);
    return h;
  };
  auto refused = scrolled([](FakeApp& a) { a.failLogin = true; });
  auto done = scrolled({});
  ASSERT_FALSE(refused->app.login);
  ASSERT_TRUE(done->app.login);
  // The row with its switch and the line under the section.
  ui::Rect area = refused->rect("switch-登录时启动");
  area = {0, area.y - 12, 600, 90};
  r.x.Sleep(500ms);
  const std::string shot = shotPath("login-refused");
  ASSERT_TRUE(testing::Screenshot(r.win.id, shot));
  EXPECT_TRUE(looksLike(shot, refused->png("login-refused"), done->png("login-on"), area));
  EXPECT_FALSE(fs::exists(r.home.root() + "/config/autostart/quillsnap.desktop"));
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
  r.typeKey("sk-ant-test-9876");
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
  core::testing::TestHTTPServer server{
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
  // The one-time offer of an English dictionary would put its question over the tab.
  core::Settings offered = core::DefaultSettings();
  offered.DictPrompted = true;
  Running r({{"QUILLSNAP_DICT_URL", cat.server.URL() + "/dicts/"}}, offered);
  ASSERT_TRUE(r.x.Ok());
  r.openTab("词典");
  auto listed = [&](FakeApp& a) { a.dicts_.catalog = rows; };
  const std::string file = r.home.dataDir() + "/dicts/" + d.Info.ID + ".qsd";
  ASSERT_TRUE(r.shows("词典", "dict-get-" + d.Info.ID, listed, [](FakeApp& a) { a.dicts_.loading = true; }))
      << r.program->log();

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

// Another client holding the keyboard: the recording cannot start, and says so under the rows.
TEST(SettingsDisplay, RecordingSaysWhenAnotherProgramHoldsTheKeyboard) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("快捷键");
  Headless held("快捷键", [](FakeApp& a) { a.failGrab = true; });
  ASSERT_TRUE(held.w->click("recorder-0"));
  held.w->advance(300);
  Headless idle("快捷键");
  const ui::Rect line = held.rect("record-error");

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(d, False);
  r.click(where("快捷键", "recorder-0"));
  EXPECT_TRUE(r.program->waitForLog("接管键盘失败：键盘已被其他程序占用", 3s)) << r.program->log();
  const std::string shot = shotPath("held");
  ASSERT_TRUE(showsColour(r.win.id, shot, line, kDanger, 2s)) << shot;
  EXPECT_TRUE(looksLike(shot, held.png("held"), idle.png("idle"), line));
  XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  EXPECT_EQ(r.settings(), core::DefaultSettings().Encode());
}

TEST(SettingsDisplay, RecordingAHotkeyThatIsTakenNamesTheOtherOne) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("快捷键");
  // The region hotkey recorded as the trigger's single tap of right Ctrl.
  Headless taken("快捷键");
  ASSERT_TRUE(taken.w->click("recorder-1"));
  taken.app.queue->TrySend({.Kind = platform::RecordTap, .Keycode = 163});
  ASSERT_TRUE(frameUntil(*taken.w, [&] { return taken.app.queue->Size() == 0; }));
  taken.w->advance(SettingsView::kTapWaitMs + 300);
  ASSERT_EQ(taken.w->find("record-error")->text, "和触发键用的是同一个键，换一个");
  Headless held("快捷键", [](FakeApp& a) { a.failGrab = true; });
  ASSERT_TRUE(held.w->click("recorder-1"));
  held.w->advance(300);
  const ui::Rect line = taken.rect("record-error");

  r.click(where("快捷键", "recorder-1"));
  r.x.Sleep(300ms);
  r.x.Tap(r.x.Keycode(XK_Control_R));
  const std::string shot = shotPath("taken");
  ASSERT_TRUE(showsColour(r.win.id, shot, line, kDanger, 3s)) << shot << r.program->log();
  EXPECT_TRUE(looksLike(shot, taken.png("taken"), held.png("held-region"), line));
  // Still recording: Esc cancels, and the hotkeys stay as they were.
  r.x.Tap(r.x.Keycode(XK_Escape));
  EXPECT_TRUE(keyboardFree());
  EXPECT_EQ(r.settings(), core::DefaultSettings().Encode());
}

TEST(SettingsDisplay, RecordingEndsWhenAnotherWindowTakesTheFocus) {
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.openTab("快捷键");
  r.click(where("快捷键", "recorder-2"));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  // The recording holds the keyboard.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        if (XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
          return true;
        XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return false;
      },
      2s));
  Window other = XCreateSimpleWindow(d, root, 1300, 100, 200, 200, 0, 0, 0);
  XSelectInput(d, other, StructureNotifyMask);
  XMapRaised(d, other);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != MapNotify);
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(keyboardFree());  // the recording ended
  r.x.Tap(r.x.Keycode(XK_F5));
  r.x.Sleep(300ms);
  EXPECT_EQ(r.settings(), core::DefaultSettings().Encode());
  XDestroyWindow(d, other);
  XCloseDisplay(d);
}

// Model settings that need no key: an OpenAI-style server on this machine.
core::Settings localModel(const std::string& base) {
  core::Settings s = core::DefaultSettings();
  s.APIFormat = "openai";
  s.OpenAIBaseURL = base;
  s.OpenAIModel = "test-model";
  return s;
}

TEST(SettingsDisplay, TestingTheModelShowsItsTimes) {
  testing::ModelServer model;
  const core::Settings settings = localModel(model.Base());
  Running r({}, settings);
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  auto same = [&](FakeApp& a) { a.settings_ = settings; };
  Headless ok("模型", same), broken("模型", [&](FakeApp&a) {
    same(a);
    a.streamError = "连接被拒绝";
  });
  ASSERT_TRUE(ok.w->click("test"));
  ASSERT_TRUE(broken.w->click("test"));
  ASSERT_TRUE(frameUntil(*ok.w, [&] { return ok.view->noticeKind() == NoticeKind::Success; }));
  ASSERT_TRUE(frameUntil(*broken.w, [&] { return broken.view->noticeKind() == NoticeKind::Error; }));
  ok.w->advance(100);
  broken.w->advance(100);
  // The fake answers at once; a loaded machine still takes a millisecond now and then.
  EXPECT_THAT(ok.view->notice(), ::testing::MatchesRegex("连接正常：首字 [0-9]+ ms，共 [0-9]+ ms"));

  r.click(where("模型", "test", false, same));
  ASSERT_TRUE(testing::WaitUntil([&] { return model.Count() == 1; }, 3s)) << r.program->log();
  EXPECT_EQ(nlohmann::json::parse(model.Last().body).value("model", ""), "test-model");
  const ui::Rect notice = ok.rect("notice");
  const std::string shot = shotPath("tested");
  ASSERT_TRUE(showsColour(r.win.id, shot, notice, kSuccess, 3s)) << shot;
  EXPECT_TRUE(looksLike(shot, ok.png("tested"), broken.png("test-failed"), notice));
}

// A server that stands in for every address off this machine (the program's requests to
// them go through it as their proxy) and refuses them all.
struct Proxy {
  core::testing::TestHTTPServer server{
      [](const core::testing::ServedRequest&, core::testing::ServerConn& c) { c.Reply(502, ""); }};
  std::map<std::string, std::string> env() const {
    std::string u = server.URL();
    return {{"http_proxy", u},
            {"https_proxy", u},
            {"HTTP_PROXY", u},
            {"HTTPS_PROXY", u},
            {"no_proxy", ""},
            {"NO_PROXY", ""},
            {"QUILLSNAP_DICT_URL", u + "/dicts/"}};
  }
  bool asked(std::string_view host) {
    for (const auto& q : server.Requests())
      if (q.target.find(host) != std::string::npos || q.Header("Host").find(host) != std::string::npos)
        return true;
    return false;
  }
};

TEST(SettingsDisplay, ARemoteModelWithoutAKeyIsNeverAsked) {
  Proxy proxy;
  Running r(proxy.env());
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  r.click(where("模型", "test"));
  Headless h("模型");
  ASSERT_TRUE(h.w->click("test"));
  h.w->advance(100);
  const std::string shot = shotPath("nokey");
  ASSERT_TRUE(showsColour(r.win.id, shot, h.rect("notice"), kDanger, 3s)) << shot;
  r.x.Sleep(300ms);
  EXPECT_FALSE(proxy.asked("anthropic")) << proxy.server.Requests().size();
}

TEST(SettingsDisplay, AKeyFromTheEnvironmentShowsItsVariable) {
  Proxy proxy;
  auto env = proxy.env();
  env["ANTHROPIC_API_KEY"] = "sk-ant-env-wxyz";
  Running r(env);
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  Headless fromEnv("模型", [](FakeApp& a) { a.env["ANTHROPIC_API_KEY"] = "sk-ant-env-wxyz"; });
  Headless none("模型");
  ASSERT_EQ(fromEnv.view->notice(), "");
  ui::Rect row = fromEnv.rect("api-key");
  row.w = 600 - row.x;
  row.x = 0;  // the whole row: its label, status line and input
  row.y -= 12;
  row.h += 24;
  const std::string shot = shotPath("env");
  ASSERT_TRUE(testing::Screenshot(r.win.id, shot));
  EXPECT_TRUE(looksLike(shot, fromEnv.png("env"), none.png("env-none"), row));
  // The key is used: a test asks the model's address (here, through the stand-in).
  r.click(where("模型", "test"));
  EXPECT_TRUE(testing::WaitUntil([&] { return proxy.asked("api.anthropic.com"); }, 3s)) << r.program->log();
}

// A key deleted in the model tab is not sent again: the next request carries the
// environment's key.
TEST(SettingsDisplay, ADeletedKeyGivesWayToTheEnvironmentsAtOnce) {
  platform::testing::FakeSecretService keyring({{"openai-api-key", "sk-stored-1111"}});
  ASSERT_TRUE(keyring.ready());
  testing::ModelServer model;
  const core::Settings settings = localModel(model.Base());
  Running r({{"OPENAI_API_KEY", "sk-env-2222"}}, settings);
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  auto stored = [&](FakeApp& a) {
    a.settings_ = settings;
    a.secrets["openai-api-key"] = "sk-stored-1111";
    a.env["OPENAI_API_KEY"] = "sk-env-2222";
    a.loadAPIKey();
  };
  auto fromEnv = [&](FakeApp& a) {
    a.settings_ = settings;
    a.env["OPENAI_API_KEY"] = "sk-env-2222";
    a.loadAPIKey();
  };
  // The wrapped status line pushes the test row below the window's edge: it is clicked scrolled
  // to the end, the key row at the top.
  r.wheelDown({300, 300}, 20);
  r.click(where("模型", "test", true, stored));
  ASSERT_TRUE(testing::WaitUntil([&] { return model.Count() == 1; }, 3s)) << r.program->log();
  EXPECT_EQ(model.Last().Header("Authorization"), "Bearer sk-stored-1111");

  r.wheelDown({300, 300}, -20);
  r.click(where("模型", "delete-key", false, stored));
  ASSERT_TRUE(testing::WaitUntil([&] { return !platform::SystemSecretStore()->Get("openai-api-key"); }, 3s));
  // The key row names the environment's variable once the program has read the keys again.
  Headless envRow("模型", fromEnv), storedRow("模型", stored);
  ui::Rect row = envRow.rect("api-key");
  row.w = 600 - row.x;
  row.x = 0;
  row.y -= 12;
  row.h += 24;
  const std::string shot = shotPath("key-removed");
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::Screenshot(r.win.id, shot) &&
           looksLike(shot, envRow.png("key-env"), storedRow.png("key-stored"), row);
  })) << shot;

  // Scrolled to the end with the notice "API key 已移除" under the test row.
  Headless removed("模型", fromEnv);
  removed.view->deleteKey();
  ASSERT_TRUE(frameUntil(*removed.w, [&] { return removed.view->notice() == "API key 已移除"; }));
  removed.w->wheel("content-模型", 5000);
  removed.w->advance(300);
  r.wheelDown({300, 300}, 20);
  r.click(removed.rect("test").center());
  ASSERT_TRUE(testing::WaitUntil([&] { return model.Count() == 2; }, 3s)) << r.program->log();
  EXPECT_EQ(model.Last().Header("Authorization"), "Bearer sk-env-2222");
}

TEST(SettingsDisplay, AFakeOllamaFillsTheAddressAndTheFirstModel) {
  // The program looks at Ollama's own port; a real Ollama on this machine would answer instead.
  {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(11434);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (!free) GTEST_SKIP() << "port 11434 is taken";
  }
  core::testing::TestHTTPServer ollama(
      [](const core::testing::ServedRequest& q, core::testing::ServerConn& c) {
        if (q.path != "/api/tags") return c.Reply(404, "");
        c.Reply(200, R"({"models":[{"name":"qwen2.5:7b"},{"name":"llama3:8b"}]})");
      },
      11434);
  core::Settings settings = core::DefaultSettings();
  settings.APIFormat = "openai";
  Running r({}, settings);
  ASSERT_TRUE(r.x.Ok());
  r.openTab("模型");
  r.click(where("模型", "ollama", false, [&](FakeApp& a) { a.settings_ = settings; }));
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        core::Settings s = core::LoadSettings(r.settingsPath(), core::DefaultSettings());
        return s.OpenAIBaseURL == "http://127.0.0.1:11434/v1" && s.OpenAIModel == "qwen2.5:7b";
      },
      3s))
      << r.settings() << r.program->log();
  EXPECT_EQ(ollama.Requests().size(), 1u);
}

TEST(SettingsDisplay, AFailedStoreKeepsTheTypedKey) {
  platform::testing::FakeSecretService keyring({}, false, true);
  ASSERT_TRUE(keyring.ready());
  Running r;
  ASSERT_TRUE(r.x.Ok());
  r.typeKey("sk-ant-keep-5678");
  r.x.Tap(r.x.Keycode(XK_Return));
  Headless refused("模型", [](FakeApp& a) { a.failStore = true; });
  ASSERT_TRUE(refused.w->click("api-key"));
  refused.w->type("sk-ant-keep-5678");
  refused.w->press(ui::keys::Enter);
  ASSERT_TRUE(frameUntil(*refused.w, [&] { return refused.view->noticeKind() == NoticeKind::Error; }));
  refused.w->advance(100);
  const std::string shot = shotPath("refused");
  ASSERT_TRUE(showsColour(r.win.id, shot, refused.rect("notice"), kDanger, 3s)) << shot << r.program->log();
  auto store = platform::SystemSecretStore();
  EXPECT_FALSE(store->Get("anthropic-api-key").value_or("").size());

  // The draft is still in the field: once the keyring takes items, Enter stores it.
  keyring.acceptStores();
  r.x.Sleep(300ms);
  r.x.Tap(r.x.Keycode(XK_Return));
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        auto v = store->Get("anthropic-api-key");
        return v && *v == "sk-ant-keep-5678";
      },
      3s))
      << r.program->log();
}

TEST(SettingsDisplay, AFirstStartShowsTheWelcomeWindow) {
  NoCatalogue nothing;
  TempHome home;
  Program p(home, nothing.env());
  auto w = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(w) << p.log();
  EXPECT_EQ(w->w, 560);
  EXPECT_EQ(w->h, 640);
}

// In a Wayland session the program says once, in its log, and in the welcome window, that
// lookups work over X11 programs only; an Xorg session makes them work everywhere.
TEST(SettingsDisplay, AWaylandSessionSaysWhereLookupsWork) {
  NoCatalogue nothing;
  TempHome home;
  auto env = nothing.env();
  env["XDG_SESSION_TYPE"] = "wayland";
  env["WAYLAND_DISPLAY"] = "wayland-qs-none";
  Program p(home, env);
  auto w = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(w) << p.log();
  ASSERT_TRUE(p.waitForLog("Quillsnap 已启动")) << p.log();
  const std::string line = "这是 Wayland 会话：只有在 X11 程序上能取词";
  ASSERT_TRUE(p.waitForLog(line)) << p.log();
  const std::string log = p.log();
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_NE(log.find("GNOME on Xorg"), std::string::npos) << log;
  // The window shows it where a new user reads first.
  testing::ScreenReader reader;
  ASSERT_TRUE(reader.ok());
  std::string text;
  EXPECT_TRUE(testing::WaitUntil([&] {
    text = reader.text(w->id);
    return text.find("Wayland") != std::string::npos && text.find("Xorg") != std::string::npos;
  })) << text;
  testing::Screenshot(w->id, shotPath("welcome-wayland"));
}

// The welcome window of a first start laid out headless over a fake in the same state.
struct HeadlessWelcome {
  ui::HeadlessHost host;
  FakeApp app{host};
  OnboardingView view{app};
  std::unique_ptr<ui::TestWindow> w;

  explicit HeadlessWelcome(const std::function<void(HeadlessWelcome&)>& setup = {}) {
    app.loadAPIKey();
    if (setup) setup(*this);
    w = std::make_unique<ui::TestWindow>(
        host, [this](ui::Frame& f) { view.view(f); }, ui::WindowSpec{.w = 560, .h = 640});
    w->advance(700);
  }
  ~HeadlessWelcome() { w.reset(); }
  // Waits until the real window's pixels around this window's element `key` look like this
  // window rather than `before`: a click sent earlier lands on a row the window has not drawn yet.
  bool shownIn(const testing::WindowInfo& real, const std::string& key, HeadlessWelcome& before) {
    auto el = w->find(key);
    if (!el) return false;
    const ui::Rect r = el->bounds.grown(8);
    const std::string like = png(key), unlike = before.png(key + "-before"),
                      shot = shotPath("welcome-" + key);
    return testing::WaitUntil(
        [&] { return testing::Screenshot(real.id, shot) && looksLike(shot, like, unlike, r); });
  }
  std::string png(const std::string& name) {
    std::string path = (fs::temp_directory_path() / ("qs-display-welcome-" + name + ".png")).string();
    EXPECT_TRUE(w->renderPng(path).has_value());
    return path;
  }
  // The middle of a word of the sample sentence, in window DIP.
  ui::Point sampleWord(std::string_view word) {
    for (const ui::Element& el : w->view().elements()) {
      if (el.kind != ui::Kind::Text || !el.text.starts_with("Make the migration")) continue;
      const int from = int(el.text.find(word)), to = from + int(word.size());
      float lo = -1, hi = -1;
      const float y = el.rect.y + el.rect.h / 2;
      for (float x = el.rect.x; x < el.rect.x + el.rect.w; x += 1) {
        int i = ui::TextIndexAt(el, {x, y});
        if (i >= from && i < to) {
          if (lo < 0) lo = x;
          hi = x;
        }
      }
      return {(lo + hi) / 2, y};
    }
    ADD_FAILURE() << "no sample sentence";
    return {};
  }
};

TEST(SettingsDisplay, WelcomeTapOverTheSampleWordShowsTheSuccessLine) {
  NoCatalogue nothing;
  TempHome home;
  Program p(home, nothing.env());
  auto win = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(win) << p.log();
  ASSERT_TRUE(p.waitForLog("全局键盘监听已启动")) << p.log();
  HeadlessWelcome before, after([](HeadlessWelcome&h) { h.view.noteTry("idempotent"); });
  const ui::Point word = before.sampleWord("idempotent");
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  x.Sleep(300ms);  // the content has come in
  x.MoveTo(win->x + int(word.x), win->y + int(word.y));
  x.Sleep(50ms);
  x.Tap(x.Keycode(XK_Control_R));
  ASSERT_TRUE(p.waitForLog(" 个字符，", 10s)) << p.log();
  EXPECT_NE(p.log().find("10 个字符，en"), std::string::npos) << p.log();
  // The popup may cover the line below the sample: once it is up, Escape puts it away.
  auto popupShown = [] {
    for (const auto& w : testing::TopWindows())
      if (w.name == "Quillsnap 查词" && w.mapped) return true;
    return false;
  };
  if (testing::WaitUntil(popupShown, 3s))
    testing::RepeatUntil([&] { x.Tap(x.Keycode(XK_Escape)); }, [&] { return !popupShown(); }, 2s);
  x.Sleep(300ms);  // the window repaints what the popup covered
  auto tried = after.w->find("tried");
  ASSERT_TRUE(tried);
  const std::string shot = shotPath("tried");
  ASSERT_TRUE(showsColour(win->id, shot, tried->bounds, kSuccess, 3s)) << shot << p.log();
  EXPECT_TRUE(looksLike(shot, after.png("tried"), before.png("untried"), tried->bounds));
}

// The welcome window's model row opens the settings on the model tab; a tab to its left
// follows.
TEST(SettingsDisplay, WelcomeModelRowThenTheDictionaryTab) {
  NoCatalogue nothing;
  TempHome home;
  Program p(home, nothing.env());
  auto welcome = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(welcome) << p.log();
  HeadlessWelcome h;
  auto button = h.w->find("ai");
  ASSERT_TRUE(button) << "no model row button";
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  auto click = [&](const testing::WindowInfo& w, ui::Point at) {
    x.MoveTo(w.x + int(at.x), w.y + int(at.y));
    x.Sleep(30ms);
    x.ButtonDown(1);
    x.Sleep(20ms);
    x.ButtonUp(1);
  };
  x.Sleep(500ms);
  click(*welcome, button->bounds.center());
  auto settings = testing::WaitForWindow(kTitle);
  ASSERT_TRUE(settings) << p.log();
  x.Sleep(400ms);
  const std::string model = Headless("模型").png("welcome-model"),
                    dicts = Headless("词典").png("welcome-dicts");
  const std::string shot = shotPath("welcome-dicts");
  const ui::Rect toolbar{0, 0, 600, 80};
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::Screenshot(settings->id, shot) && looksLike(shot, model, dicts, toolbar); }, 3s))
      << "not on the model tab: " << shot;
  click(*settings, where("通用", "tab-词典"));
  // Still running half a second after the click (a wait for an exit that should not come would
  // run to its whole stretched limit).
  x.Sleep(500ms);
  ASSERT_FALSE(p.waitExit(0ms)) << p.log();
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return testing::Screenshot(settings->id, shot) && looksLike(shot, dicts, model, toolbar); }, 3s))
      << looksLike(shot, dicts, model, toolbar);
}

TEST(SettingsDisplay, WelcomeDictionaryRowDownloadsFromTheCatalogue) {
  // A small English-Chinese dictionary of our own, served with its catalogue.
  core::DictInfo info;
  info.ID = "tiny-en-zh";
  info.Name = "小英汉";
  info.Source = "en";
  info.Target = "zh";
  info.Version = "1";
  core::DictRecord rec;
  rec.Word = "idempotent";
  rec.Senses = {"幂等的"};
  auto plain = core::EncodeDict(info, {rec});
  ASSERT_TRUE(plain);
  auto gz = core::Gzip(*plain);
  ASSERT_TRUE(gz);
  core::CatalogDict row;
  row.Info = info;
  row.Info.Entries = 1;
  row.File = "tiny-en-zh.qsd.gz";
  row.Size = int64_t(gz->size());
  row.InstalledSize = int64_t(plain->size());
  row.SHA256 = core::Sha256Hex(*plain);
  const std::string catalog = core::EncodeDictCatalog({row});
  core::testing::TestHTTPServer server(
      [&](const core::testing::ServedRequest& q, core::testing::ServerConn& c) {
        if (q.path == "/dicts/dicts.json") return c.Reply(200, catalog);
        if (q.path == "/dicts/tiny-en-zh.qsd.gz") return c.Reply(200, *gz);
        c.Reply(404, "");
      });
  TempHome home;
  Program p(home, {{"QUILLSNAP_DICT_URL", server.URL() + "/dicts/"}});
  auto win = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(win) << p.log();
  auto asked = [&](std::string_view path) {
    for (const auto& q : server.Requests())
      if (q.path == path) return true;
    return false;
  };
  ASSERT_TRUE(testing::WaitUntil([&] { return asked("/dicts/dicts.json"); })) << p.log();
  HeadlessWelcome h([&](HeadlessWelcome& w) { w.app.dicts_.catalog = {row}; });
  auto button = h.w->find("dict");
  ASSERT_TRUE(button);
  HeadlessWelcome fetching([&](HeadlessWelcome& w) { w.app.dicts_.loading = true; });
  ASSERT_TRUE(h.shownIn(*win, "dict", fetching)) << p.log();
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  x.MoveTo(win->x + int(button->bounds.center().x), win->y + int(button->bounds.center().y));
  x.Sleep(30ms);
  x.ButtonDown(1);
  x.Sleep(20ms);
  x.ButtonUp(1);
  const std::string file = home.dataDir() + "/dicts/tiny-en-zh.qsd";
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(file); }, 5s)) << p.log();
  EXPECT_EQ(testing::ReadFile(file), *plain);
  EXPECT_TRUE(testing::WaitUntil([&] {
    return core::LoadSettings(home.dataDir() + "/settings.json", core::DefaultSettings()).DictPrompted;
  })) << testing::ReadFile(home.dataDir() + "/settings.json");
}

// With no catalogue where the address points, the welcome window says why and offers a retry;
// once the folder holds the catalogue the build writes beside the program, the retry reads it and
// the English-Chinese dictionary installs from it with no server at all.
TEST(SettingsDisplay, WelcomeDictionaryRowRetriesAndInstallsFromAFolder) {
  const char* b = std::getenv("QS_BUILD_DIR");
  const fs::path built = fs::absolute(fs::path(b ? b : "build") / "app" / "dicts");
  if (!fs::exists(built / "ecdict-en-zh.qsd.gz")) GTEST_SKIP() << "run tools/prepare_data.sh first";
  TempHome home;
  const std::string folder = home.root() + "/dict-folder";
  Program p(home, {{"QUILLSNAP_DICT_URL", core::FileURL(folder)}});
  auto win = testing::WaitForWindow("欢迎使用 Quillsnap");
  ASSERT_TRUE(win) << p.log();
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  auto click = [&](ui::Point at) {
    x.MoveTo(win->x + int(at.x), win->y + int(at.y));
    x.Sleep(30ms);
    x.ButtonDown(1);
    x.Sleep(20ms);
    x.ButtonUp(1);
  };
  const std::string reason = "无法打开 " + folder + "/dicts.json：No such file or directory";
  HeadlessWelcome failed([&](HeadlessWelcome& w) { w.app.dicts_.err = reason; });
  auto retry = failed.w->find("dict-retry");
  ASSERT_TRUE(retry);
  HeadlessWelcome fetching([&](HeadlessWelcome& w) { w.app.dicts_.loading = true; });
  ASSERT_TRUE(failed.shownIn(*win, "dict-retry", fetching)) << p.log();

  fs::create_directories(folder);
  for (const char* name : {"dicts.json", "ecdict-en-zh.qsd.gz"})
    fs::copy_file(built / name, fs::path(folder) / name);
  auto rows = core::DecodeDictCatalog(testing::ReadFile(folder + "/dicts.json"));
  ASSERT_TRUE(rows);
  click(retry->bounds.center());
  HeadlessWelcome listed([&](HeadlessWelcome& w) { w.app.dicts_.catalog = *rows; });
  auto button = listed.w->find("dict");
  ASSERT_TRUE(button);
  ASSERT_TRUE(listed.shownIn(*win, "dict", failed)) << p.log();
  click(button->bounds.center());
  const std::string file = home.dataDir() + "/dicts/ecdict-en-zh.qsd";
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(file); }, 30s)) << p.log();
  const core::CatalogDict* ecdict = nullptr;
  for (const auto& r : *rows)
    if (r.Info.ID == "ecdict-en-zh") ecdict = &r;
  ASSERT_TRUE(ecdict);
  EXPECT_EQ(core::Sha256Hex(testing::ReadFile(file)), ecdict->SHA256);
  EXPECT_NE(p.log().find("词典 ecdict-en-zh（1.1.0）已安装"), std::string::npos) << p.log();
}

}  // namespace
}  // namespace qs::app
