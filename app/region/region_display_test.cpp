// Region translation as a user meets it: the real program under the test display, a window of
// rendered English paragraphs, the region hotkey pressed and a rectangle dragged through XTest,
// a local model answering.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/fake_model_server.h"
#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"
#include "core/base/utf8.h"
#include "nlohmann/json.hpp"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeDesktop;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kSelector = "Quillsnap 框选";
constexpr const char* kOverlay = "Quillsnap 框选翻译";
constexpr const char* kLive = "Quillsnap 持续翻译";
// A point of the fixture window's plain background (the window is at 40, 40).
constexpr int kFixtureCorner = 45;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

struct RGB {
  int r = 0, g = 0, b = 0;
};

// The fixture of rendered paragraphs (or changing lines), its paragraphs in root pixels.
struct Paragraphs {
  explicit Paragraphs(const TempHome& home, std::vector<std::string> args = {})
      : p(home, {}, fixtureCmd(std::move(args))) {
    if (!p.waitForLog("ready", 10s)) return;
    std::istringstream in(p.log());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag;
      Box b;
      if (l >> tag >> b.x >> b.y >> b.w >> b.h && tag == "para") paras.push_back(b);
    }
  }
  static std::string fixtureCmd(std::vector<std::string> args) {
    // The harness runs one program without arguments: a small script passes them on.
    static int n = 0;
    std::string path = (fs::temp_directory_path() /
                        ("qs-region-fixture-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ".sh"))
                           .string();
    std::ofstream out(path);
    out << "#!/bin/sh\nexec '" << testing::ProgramPath("qs_region_fixture") << "'";
    for (const auto& a : args) out << " '" << a << "'";
    out << "\n";
    out.close();
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  Program p;
  std::vector<Box> paras;
};

// The settings of a program that translates with the local model into Chinese.
void prepare(const TempHome& home, const testing::ModelServer& srv) {
  fs::create_directories(home.dataDir());
  nlohmann::json s = {{"target_lang", "zh-Hans"},  {"dict_prompted", true},
                      {"api_format", "openai"},    {"openai_base_url", srv.Base()},
                      {"openai_model", "gpt-x"},   {"context_translate", false},
                      {"translate_engine", "auto"}};
  std::ofstream(home.dataDir() + "/settings.json") << s.dump(2);
}

std::optional<testing::WindowInfo> window(std::string_view name) {
  for (const auto& w : testing::TopWindows())
    if (w.name == name) return w;
  return std::nullopt;
}

// The hotkeys are listened for and the recogniser is loaded.
bool ready(Program& app) {
  return app.waitForLog("全局键盘监听已启动") && app.waitForLog("OCR 预热完成");
}

bool mapped(std::string_view name) {
  return testing::MappedWindow(name).has_value();
}

class RegionDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    dpy = x.display();
  }

  // The region hotkey: Alt+Shift+S.
  void regionHotkey() {
    uint8_t alt = x.Keycode(XK_Alt_L), shift = x.Keycode(XK_Shift_L);
    x.KeyDown(alt);
    x.KeyDown(shift);
    x.Tap(x.Keycode(XK_s));
    x.KeyUp(shift);
    x.KeyUp(alt);
  }
  void drag(int x0, int y0, int x1, int y1) {
    x.MoveTo(x0, y0);
    x.Sleep(40ms);
    x.ButtonDown(1);
    for (int i = 1; i <= 6; ++i) {
      x.MoveTo(x0 + (x1 - x0) * i / 6, y0 + (y1 - y0) * i / 6);
      x.Sleep(25ms);
    }
    x.Sleep(40ms);
    x.ButtonUp(1);
  }
  void clickAt(int px, int py, unsigned button = 1) {
    x.MoveTo(px, py);
    x.Sleep(60ms);
    x.ButtonDown(button);
    x.Sleep(20ms);
    x.ButtonUp(button);
  }

  // The screen's pixels in a box.
  std::vector<RGB> pixels(const Box& b) {
    std::vector<RGB> out;
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), b.x, b.y, b.w, b.h, AllPlanes, ZPixmap);
    if (!img) return out;
    for (int yy = 0; yy < b.h; ++yy)
      for (int xx = 0; xx < b.w; ++xx) {
        unsigned long p = XGetPixel(img, xx, yy);
        out.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
      }
    XDestroyImage(img);
    return out;
  }
  RGB pixel(int px, int py) { return pixels({px, py, 1, 1}).at(0); }

  // The CLIPBOARD's text, as another program pastes it.
  std::string clipboard() {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    Atom clip = XInternAtom(dpy, "CLIPBOARD", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False),
         prop = XInternAtom(dpy, "QS_CLIP", False);
    XConvertSelection(dpy, clip, utf8, prop, w, CurrentTime);
    XFlush(dpy);
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      XEvent e;
      if (XCheckTypedWindowEvent(dpy, w, SelectionNotify, &e)) {
        if (e.xselection.property != 0) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(dpy, w, prop, 0, 1 << 20, False, AnyPropertyType, &type, &format, &n, &after,
                             &data);
          if (data) {
            text.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
          }
        }
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    XDestroyWindow(dpy, w);
    return text;
  }

  // Whether some client holds a grab on Escape: our own grab of it would then fail.
  bool escapeGrabbed() {
    static bool failed;
    failed = false;
    XSync(dpy, False);
    auto old = XSetErrorHandler(+[](Display*, XErrorEvent*) {
      failed = true;
      return 0;
    });
    KeyCode esc = x.Keycode(XK_Escape);
    XGrabKey(dpy, esc, 0, DefaultRootWindow(dpy), True, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    if (!failed) XUngrabKey(dpy, esc, 0, DefaultRootWindow(dpy));
    XSync(dpy, False);
    XSetErrorHandler(old);
    return failed;
  }

  // Waits for the selector to be up and painted: a corner of the fixture's background
  // (sampled before it was started) darkened by the veil. A drag before its first frame
  // would find nothing to drag.
  bool selectorUp(RGB before) {
    return testing::WaitUntil(
        [&] {
          if (!mapped(kSelector)) return false;
          RGB v = pixel(kFixtureCorner, kFixtureCorner);
          return std::abs(v.r - before.r * 140 / 255) <= 3 && std::abs(v.b - before.b * 140 / 255) <= 3;
        },
        3s);
  }
  // The hotkey, a drag over the box: waits for the overlay and returns its window.
  std::optional<testing::WindowInfo> selectRegion(Program& app, int sx, int sy, int ex, int ey) {
    const RGB before = pixel(kFixtureCorner, kFixtureCorner);
    regionHotkey();
    if (!selectorUp(before)) return std::nullopt;
    drag(sx, sy, ex, ey);
    // A whole display's recognition comes first, which a loaded machine takes seconds over.
    if (!testing::WaitUntil([] { return mapped(kOverlay); }, 6s)) return std::nullopt;
    return window(kOverlay);
  }
  // A tray entry clicked through the desktop's tray host, then a drag over the box on the
  // selector it opens.
  bool fromTray(FakeDesktop& desk, const std::string& label, int sx, int sy, int ex, int ey) {
    const RGB before = pixel(kFixtureCorner, kFixtureCorner);
    if (desk.ask("click " + label).rfind("error", 0) == 0) return false;
    if (!selectorUp(before)) return false;
    drag(sx, sy, ex, ey);
    return true;
  }
  // The overlay's "持续翻译" button, third of the four at the toolbar's right end.
  void clickLive(const Box& bar) { clickAt(bar.right() - 10 - 37 - 4 - 30, bar.y + 16); }

  void shoot(const std::string& name) {
    testing::Screenshot(0, (fs::temp_directory_path() / ("qs-region-" + name + ".png")).string());
  }

  platform::testing::XTestDriver x;
  Display* dpy = nullptr;
};

// Pixels of the box near the background colour, and near the text colour.
std::pair<int, int> shares(const std::vector<RGB>& px, RGB bg, RGB fg) {
  auto near = [](RGB a, RGB b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 40;
  };
  int nb = 0, nf = 0;
  for (const auto& p : px) {
    nb += near(p, bg);
    nf += near(p, fg);
  }
  return {nb, nf};
}

constexpr RGB kBg{250, 240, 210}, kFg{30, 40, 120};

TEST_F(RegionDisplay, HotkeyFreezesTheScreenAndTheTranslationIsPaintedOverEachParagraph) {
  testing::ModelServer srv;
  srv.pieces = {"敏捷的棕色狐狸跳过了河边的懒狗。", "\n\n", "每天早上七点，面包师打开他的小店。"};
  TempHome home;
  prepare(home, srv);
  Paragraphs fx(home);
  ASSERT_EQ(fx.paras.size(), 2u) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  const Box p0 = fx.paras[0], p1 = fx.paras[1];
  const RGB before = pixel(p0.x - 10, p0.y - 10);
  const std::vector<RGB> source0 = pixels(p0), source1 = pixels(p1);

  // The selector covers the display exactly, held by no window manager, over the frozen
  // screen darkened by the veil.
  regionHotkey();
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kSelector); }, 3s)) << app.log();
  auto sw = *window(kSelector);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy, sw.id, &a));
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, DisplayWidth(dpy, DefaultScreen(dpy)));
  EXPECT_EQ(a.height, DisplayHeight(dpy, DefaultScreen(dpy)));
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        RGB v = pixel(p0.x - 10, p0.y - 10);
        return std::abs(v.r - before.r * 140 / 255) <= 3 && std::abs(v.b - before.b * 140 / 255) <= 3;
      },
      2s));
  EXPECT_TRUE(escapeGrabbed());
  // The pointer and the keyboard are held while it is up.
  EXPECT_EQ(XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0,
                         0, CurrentTime),
            AlreadyGrabbed);
  shoot("selector");

  // A drag over both paragraphs: the overlay over the region, covers in the paragraphs'
  // own background within 3 s.
  const int sx = p0.x - 12, sy = p0.y - 12, ex = std::max(p0.right(), p1.right()) + 12, ey = p1.bottom() + 12;
  x.MoveTo(sx, sy);
  x.Sleep(50ms);
  x.ButtonDown(1);
  for (int i = 1; i <= 6; ++i) {
    x.MoveTo(sx + (ex - sx) * i / 6, sy + (ey - sy) * i / 6);
    x.Sleep(25ms);
  }
  shoot("dragging");
  x.Sleep(40ms);
  x.ButtonUp(1);
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kOverlay); }, 2s)) << app.log();
  EXPECT_FALSE(mapped(kSelector));
  EXPECT_EQ(XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0,
                         0, CurrentTime),
            GrabSuccess);
  XUngrabPointer(dpy, CurrentTime);
  auto ow = *window(kOverlay);
  EXPECT_EQ(ow.x, sx);
  EXPECT_EQ(ow.y, sy);
  EXPECT_EQ(ow.w, ex - sx);
  EXPECT_EQ(ow.h, ey - sy + 8 + 32);  // the toolbar below the selection
  ASSERT_TRUE(app.waitForLog("[框选] 2 段", 3s)) << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 3s)) << app.log();
  x.Sleep(400ms);
  shoot("overlay");
  for (const auto& [p, source] : {std::pair{p0, source0}, std::pair{p1, source1}}) {
    const std::vector<RGB> now = pixels(p);
    auto [bg, fg] = shares(now, kBg, kFg);
    const int n = p.w * p.h;
    EXPECT_GT(bg, n / 2);  // the block's background
    EXPECT_GT(fg, 20);     // with text in the block's colour
    // and the translation, not the source
    int changed = 0;
    for (size_t i = 0; i < now.size(); ++i)
      changed += std::abs(now[i].r - source[i].r) + std::abs(now[i].b - source[i].b) > 60;
    EXPECT_GT(changed, n / 20);
  }
  EXPECT_NE(srv.Last().body.find("The quick brown fox"), std::string::npos) << srv.Last().body;

  // "复制": the translation's paragraphs on the clipboard. The buttons sit at the right end of
  // the toolbar: 看原文, 复制, 持续翻译, 关闭.
  const int barRight = ow.x + ow.w, barY = ow.y + ow.h - 16;
  clickAt(barRight - 10 - 37 - 4 - 60 - 4 - 18, barY);
  ASSERT_TRUE(testing::WaitUntil([&] { return clipboard().find("面包师") != std::string::npos; }, 2s))
      << clipboard();
  EXPECT_EQ(clipboard(), "敏捷的棕色狐狸跳过了河边的懒狗。\n\n每天早上七点，面包师打开他的小店。");
  shoot("copied");

  // Escape closes the overlay; nothing holds Escape any more.
  x.Tap(x.Keycode(XK_Escape));
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kOverlay); }, 2s)) << app.log();
  EXPECT_TRUE(testing::WaitUntil([&] { return !escapeGrabbed(); }, 1s));

  // Again, from the cache this time; a press outside the overlay closes it.
  ASSERT_TRUE(selectRegion(app, sx, sy, ex, ey)) << app.log();
  x.Sleep(300ms);
  EXPECT_EQ(srv.Count(), 1u);
  clickAt(1500, 900);
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kOverlay); }, 2s)) << app.log();
}

TEST_F(RegionDisplay, ATinyDragKeepsTheSelectorAndARightClickCancelsIt) {
  testing::ModelServer srv;
  TempHome home;
  prepare(home, srv);
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  regionHotkey();
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kSelector); }, 3s)) << app.log();
  drag(300, 300, 305, 305);
  x.Sleep(300ms);
  EXPECT_TRUE(mapped(kSelector));
  EXPECT_FALSE(mapped(kOverlay));
  clickAt(400, 400, 3);
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kSelector); }, 2s));
  EXPECT_FALSE(mapped(kOverlay));
  EXPECT_FALSE(escapeGrabbed());
  EXPECT_EQ(XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XUngrabKeyboard(dpy, CurrentTime);
  EXPECT_EQ(srv.Count(), 0u);
}

// Escape puts the selector away; each later start shows it again and it stays until the user
// ends it, then a drag over it still selects.
TEST_F(RegionDisplay, EscapeThenEachLaterStartShowsTheSelector) {
  testing::ModelServer srv;
  TempHome home;
  prepare(home, srv);
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  const RGB before = pixel(kFixtureCorner, kFixtureCorner);
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    regionHotkey();
    ASSERT_TRUE(selectorUp(before)) << app.log();
    x.Sleep(500ms);  // what the start left queued has been read
    ASSERT_TRUE(mapped(kSelector)) << "the selector went away by itself\n" << app.log();
    x.Tap(x.Keycode(XK_Escape));
    ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kSelector); }, 2s)) << app.log();
    x.Sleep(200ms);
  }
  regionHotkey();
  ASSERT_TRUE(selectorUp(before)) << app.log();
  x.Sleep(300ms);
  drag(200, 200, 400, 300);
  EXPECT_TRUE(testing::WaitUntil([] { return mapped(kOverlay); }, 6s)) << app.log();
}

TEST_F(RegionDisplay, LiveWindowTranslatesEachNewLineOncePausesAndStops) {
  testing::ModelServer srv;
  srv.pieces = {"第一班火车九点出发。"};
  TempHome home;
  prepare(home, srv);
  const std::vector<std::string> lines = {"Nothing has started yet today.", "The first train leaves at nine.",
                                          "Our meeting moved to Friday.", "Please bring the signed forms.",
                                          "Please bring the signed forms!"};
  std::string all;
  for (const auto& l : lines) all += (all.empty() ? "" : "|") + l;
  Paragraphs fx(home, {"--lines", all, "--every", "2000", "--on-signal", "--once", "--size", "900", "90"});
  ASSERT_EQ(fx.paras.size(), 1u) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  const Box p = fx.paras[0];
  const int sx = p.x - 12, sy = p.y - 12, ex = p.x + 820, ey = p.bottom() + 12;
  auto ow = selectRegion(app, sx, sy, ex, ey);
  ASSERT_TRUE(ow) << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 3s)) << app.log();
  x.Sleep(300ms);
  clickLive({ow->x, ow->y + ow->h - 32, ow->w, 32});
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kLive); }, 2s)) << app.log();
  EXPECT_FALSE(mapped(kOverlay));
  ASSERT_TRUE(app.waitForLog("[持续翻译] 开始：{X:", 1s)) << app.log();
  auto lw = *window(kLive);
  EXPECT_EQ(lw.y, ey + 8);  // under the region
  EXPECT_EQ(lw.h, 92);
  EXPECT_EQ(lw.w, ex - sx);

  // The first line was translated by the overlay (and comes from the cache); each of the
  // next three is sent once, the last one-character change not at all.
  fx.p.signal(SIGUSR1);
  EXPECT_TRUE(testing::WaitUntil([&] { return srv.Count() >= 4; }, 30s)) << srv.Count() << app.log();
  ASSERT_TRUE(fx.p.waitForLog("line 4", 30s)) << fx.p.log();
  shoot("live");
  x.Sleep(1500ms);  // the live window's frames over the last line
  ASSERT_EQ(srv.Count(), 4u) << app.log();
  // Bodies hold the JSON-escaped text; the words are plain ASCII.
  std::string bodies;
  for (const auto& r : srv.Requests()) bodies += r.body;
  for (size_t i = 1; i < 4; ++i)
    EXPECT_NE(bodies.find(lines[i].substr(0, 20)), std::string::npos) << lines[i];

  // Pause and stop: the buttons sit at the right, one above the other.
  const int bx = lw.x + lw.w - 12 - 20;
  clickAt(bx, lw.y + 33);
  x.Sleep(300ms);
  shoot("live-paused");
  clickAt(bx, lw.y + 59);
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kLive); }, 2s)) << app.log();
  EXPECT_EQ(srv.Count(), 4u);
}

TEST_F(RegionDisplay, AWholeDisplayLiveRegionNeverSendsItsOwnCaption) {
  testing::ModelServer srv;
  srv.pieces = {"狐狸跳过了懒狗。面包师七点开店。"};
  TempHome home;
  prepare(home, srv);
  Paragraphs fx(home);
  ASSERT_EQ(fx.paras.size(), 2u) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  const int W = DisplayWidth(dpy, DefaultScreen(dpy)), H = DisplayHeight(dpy, DefaultScreen(dpy));
  auto ow = selectRegion(app, 0, 0, W - 1, H - 1);
  ASSERT_TRUE(ow) << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 10s))
      << app.log();  // the whole display is read
  x.Sleep(300ms);
  // No room below or above: the toolbar lies inside the selection at its bottom.
  clickLive({W - 8 - 350, H - 1 - 8 - 32, 350, 32});
  // A sanitised program under load takes seconds to paint a whole display's overlay.
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kLive); }, 10s)) << app.log();
  x.Sleep(3000ms);
  shoot("live-whole");
  for (const auto& r : srv.Requests())
    EXPECT_EQ(r.body.find("狐狸"), std::string::npos) << "the caption was sent: " << r.body;
  EXPECT_LE(srv.Count(), 2u);
}

// The paragraphs fixture and the program, with the desktop's tray host on the session bus
// for the tray's region entries.
struct TrayRegion {
  explicit TrayRegion(std::vector<std::string> pieces) { srv.pieces = std::move(pieces); }
  // The tray item registered, the fixture's two paragraphs drawn, the program listening.
  bool ready() {
    return desk.ready() && fx.paras.size() == 2 && desk.waitFor("registered", 10s) && qs::app::ready(app);
  }
  // Both paragraphs with a margin of 12.
  Box region() const {
    const Box p0 = fx.paras[0], p1 = fx.paras[1];
    return {p0.x - 12, p0.y - 12, std::max(p0.right(), p1.right()) + 12 - (p0.x - 12),
            p1.bottom() + 12 - (p0.y - 12)};
  }
  // Whether the live entry is checked, once it reads `on` (the last state read otherwise).
  bool liveChecked(bool on) {
    bool now = !on;
    testing::WaitUntil(
        [&] {
          json m = json::parse(desk.ask("layout"), nullptr, false);
          if (!m.is_array()) return false;
          for (const auto& e : m)
            if (e["label"] == "持续翻译区域") now = e["state"] == 1;
          return now == on;
        },
        2s);
    return now;
  }
  std::string log() const { return app.log() + fx.p.log(); }

  FakeDesktop desk{{.watcher = true}};
  testing::ModelServer srv;
  TempHome home;
  bool prepared = (prepare(home, srv), true);
  Paragraphs fx{home};
  Program app{home};
};

// The rune count of the last "[框选] N 段，M 个字符" line; -1 when none was logged.
long loggedRunes(const std::string& log) {
  const std::string tag = "段，";
  size_t at = log.rfind(tag);
  if (at == std::string::npos) return -1;
  return std::strtol(log.c_str() + at + tag.size(), nullptr, 10);
}

std::string withoutSpaces(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

TEST_F(RegionDisplay, CopyModeFromTheTrayPutsTheRecognisedParagraphsOnTheClipboard) {
  TrayRegion t({});
  ASSERT_TRUE(t.ready()) << t.log();
  Program& app = t.app;
  testing::ModelServer& srv = t.srv;
  const Box r = t.region();
  ASSERT_TRUE(fromTray(t.desk, "框选复制文字", r.x, r.y, r.right(), r.bottom())) << app.log();
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kOverlay); }, 2s)) << app.log();
  ASSERT_TRUE(app.waitForLog("[框选] 2 段", 3s)) << app.log();

  // The blocks' texts joined by a blank line, as soon as recognition ends.
  std::string text;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        text = clipboard();
        return text.find("baker") != std::string::npos;
      },
      2s))
      << text;
  const size_t blank = text.find("\n\n");
  ASSERT_NE(blank, std::string::npos) << text;
  EXPECT_EQ(text.find("\n\n", blank + 2), std::string::npos) << text;
  EXPECT_NE(text.substr(0, blank).find("quick brown fox"), std::string::npos) << text;
  EXPECT_NE(text.substr(blank + 2).find("opens his small shop"), std::string::npos) << text;
  const long runes = loggedRunes(app.log());
  EXPECT_EQ(runes, long(core::RuneCount(text)));
  EXPECT_EQ(srv.Count(), 0u);

  // The toolbar: the count, "已复制" and "关闭", and no cover over the source.
  auto ow = *window(kOverlay);
  EXPECT_EQ(ow.h, r.h + 8 + 32);
  x.Sleep(200ms);
  shoot("copied-text");
  testing::ScreenReader reader;
  ASSERT_TRUE(reader.ok());
  const std::string seen = withoutSpaces(reader.text(ow.id));
  EXPECT_NE(seen.find("已识别" + std::to_string(runes) + "个字"), std::string::npos) << seen;
  EXPECT_NE(seen.find("已复制"), std::string::npos) << seen;
  EXPECT_NE(seen.find("关闭"), std::string::npos) << seen;
  EXPECT_NE(seen.find("quickbrownfox"), std::string::npos) << seen;

  // Another program takes the clipboard; "已复制" copies the same text again.
  Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom clip = XInternAtom(dpy, "CLIPBOARD", False);
  XSetSelectionOwner(dpy, clip, other, CurrentTime);
  XSync(dpy, False);
  ASSERT_EQ(XGetSelectionOwner(dpy, clip), other);
  const int barRight = ow.x + ow.w, barY = ow.y + ow.h - 16;
  const int copyW = int(std::lround(3 * 11.5 + 14)), closeW = int(std::lround(2 * 11.5 + 14));
  clickAt(barRight - 10 - closeW - 4 - copyW / 2, barY);
  EXPECT_TRUE(testing::WaitUntil([&] { return XGetSelectionOwner(dpy, clip) != other; }, 2s));
  EXPECT_EQ(clipboard(), text);
  XDestroyWindow(dpy, other);

  clickAt(barRight - 10 - closeW / 2, barY);
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kOverlay); }, 2s)) << app.log();
  EXPECT_EQ(srv.Count(), 0u);
}

TEST_F(RegionDisplay, StoppingTheLiveWindowClosesItsHangingRequest) {
  TrayRegion t(
      {"敏捷的棕色狐狸跳过了河边的懒狗。每天早上七点，面包师打开他的小店，街上的人都来买他刚烤好的面包。",
       "HANG"});
  ASSERT_TRUE(t.ready()) << t.log();
  Program& app = t.app;
  testing::ModelServer& srv = t.srv;
  const Box r = t.region();
  ASSERT_TRUE(fromTray(t.desk, "持续翻译区域", r.x, r.y, r.right(), r.bottom())) << app.log();
  ASSERT_TRUE(testing::WaitUntil([] { return mapped(kLive); }, 2s)) << app.log();
  EXPECT_FALSE(mapped(kOverlay));
  EXPECT_TRUE(t.liveChecked(true));
  // The first pass sends the region's text; the answer streams a piece, then hangs.
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 3s)) << app.log();
  auto lw = *window(kLive);
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::FindColor(lw.id, 0xffffff, 20).has_value(); }, 2s));
  shoot("live-streaming");
  EXPECT_EQ(srv.Dropped(), 0);

  // "停止": the window goes, the request is closed, the watch sends nothing more.
  clickAt(lw.x + lw.w - 12 - 20, lw.y + 59);
  ASSERT_TRUE(testing::WaitUntil([] { return !mapped(kLive); }, 2s)) << app.log();
  EXPECT_TRUE(testing::WaitUntil([&] { return srv.Dropped() == 1; }, 2s)) << app.log();
  EXPECT_FALSE(t.liveChecked(false));
  x.Sleep(1000ms);
  EXPECT_EQ(srv.Count(), 1u);
}

// A long translation in either script, broken by paragraph separators, stays inside the live
// window: its rows along the top and bottom edges are the window's background only.
TEST_F(RegionDisplay, ALongLiveTranslationStaysInsideTheWindow) {
  struct Case {
    std::string target, piece;
  } cases[] = {
      {"zh-Hans",
       "第一班火车九点出发。\u2029我们的会议改到了星期五，请带上签好字的表格。\u2029还有你的身份证明文件和一"
       "份复印件，"
       "谢谢大家。"},
      {"en",
       "The first train leaves at nine.\u2029Our meeting moved to Friday, please bring the signed "
       "forms.\u2029And "
       "your identity papers, thank you all."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    testing::ModelServer srv;
    srv.pieces = {c.piece};
    TempHome home;
    prepare(home, srv);
    nlohmann::json s = nlohmann::json::parse(std::ifstream(home.dataDir() + "/settings.json"));
    s["target_lang"] = c.target;
    std::ofstream(home.dataDir() + "/settings.json") << s.dump(2);
    Paragraphs fx(home, {"--lines", "Nothing has started yet today.", "--size", "900", "90"});
    ASSERT_EQ(fx.paras.size(), 1u) << fx.p.log();
    Program app(home);
    ASSERT_TRUE(ready(app)) << app.log();
    const Box p = fx.paras[0];
    auto ow = selectRegion(app, p.x - 12, p.y - 12, p.x + 320, p.bottom() + 12);
    ASSERT_TRUE(ow) << app.log();
    ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 3s)) << app.log();
    x.Sleep(300ms);
    clickLive({ow->x, ow->y + ow->h - 32, ow->w, 32});
    ASSERT_TRUE(testing::WaitUntil([] { return mapped(kLive); }, 2s)) << app.log();
    const auto lw = *window(kLive);
    // The cached translation of the line shows, in white, left of the buttons.
    const Box lines{lw.x + 16, lw.y, lw.w - 16 - 12 - 60, lw.h};
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
          return shares(pixels(lines), {22, 22, 24}, {255, 255, 255}).second > 40;
        },
        5s))
        << app.log();
    shoot("live-long-" + c.target);
    for (const Box& edge : {Box{lines.x, lw.y, lines.w, 8}, Box{lines.x, lw.y + lw.h - 8, lines.w, 8}}) {
      const auto [bg, fg] = shares(pixels(edge), {22, 22, 24}, {255, 255, 255});
      EXPECT_EQ(bg, edge.w * edge.h) << "text at the window's edge, rows " << edge.y - lw.y << "+8";
    }
  }
}

// German in a region: the models read "Straße" as "StraBe" and "für" as "fur"; with the German
// dictionary installed, the translation is asked for the words spelt right, from German.
TEST_F(RegionDisplay, ARegionsGermanIsTranslatedSpeltRight) {
  testing::ModelServer srv;
  srv.pieces = {"这条街不是给汽车走的。"};
  TempHome home;
  prepare(home, srv);
  ASSERT_TRUE(testing::InstallBuiltDict(home, "freedict-de-en")) << "run tools/prepare_data.sh first";
  Paragraphs fx(home, {"--lines", "Die Straße ist nicht für Autos.", "--once", "--size", "900", "90"});
  ASSERT_EQ(fx.paras.size(), 1u) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  const Box p = fx.paras[0];
  ASSERT_TRUE(selectRegion(app, p.x - 12, p.y - 12, p.x + 820, p.bottom() + 12)) << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 5s)) << app.log();
  const std::string body = srv.Requests()[0].body;
  const bool spelt = body.find("Die Straße ist nicht für Autos.") != std::string::npos ||
                     body.find("Die Stra\\u00dfe ist nicht f\\u00fcr Autos.") != std::string::npos;
  EXPECT_TRUE(spelt) << body;
  EXPECT_EQ(body.find("StraBe"), std::string::npos) << body;
}

}  // namespace
}  // namespace qs::app
