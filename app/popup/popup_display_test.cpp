// The lookup road as a user meets it: the real program under the test display, a GTK window
// with known text, right Ctrl tapped over a word through XTest.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/fake_model_server.h"
#include "app/testing/atspi_reader.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/capture/frontmost_app.h"
#include "platform/capture/x11_windows.h"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kPopupTitle = "Quillsnap 查词";
constexpr const char* kStarted = "Quillsnap 已启动";

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The GTK fixture with its words' rectangles in root pixels ("中文" starts its third line,
// right before the reported "测试").
struct TextWindow {
  explicit TextWindow(const TempHome& home,
                      std::string exe = testing::ProgramPath("../platform/qs_gtk_capture_fixture"))
      : p(home, {}, std::move(exe)) {
    if (!p.waitForLog("ready", 10s)) return;
    std::istringstream in(p.log());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag, word;
      Box b;
      if (l >> tag >> word >> b.x >> b.y >> b.w >> b.h && tag == "word") words[word] = b;
    }
    if (words.count("测试")) {
      Box t = words["测试"];
      words["中文"] = {t.x - t.w, t.y, t.w, t.h};
    }
  }
  Program p;
  std::map<std::string, Box> words;
};

unsigned long inputFocus(Display* dpy) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  return w;
}

std::optional<testing::WindowInfo> popupWindow() {
  for (const auto& w : testing::TopWindows())
    if (w.name == kPopupTitle) return w;
  return std::nullopt;
}

bool popupMapped() {
  return testing::MappedWindow(kPopupTitle).has_value();
}

// A data folder with CC-CEDICT installed and the target language English.
void prepare(const TempHome& home, nlohmann::json settings) {
  ASSERT_TRUE(testing::InstallBuiltDict(home, "cedict-zh-en")) << "run tools/prepare_data.sh first";
  settings["target_lang"] = "en";
  settings["dict_prompted"] = true;
  std::ofstream(home.dataDir() + "/settings.json") << settings.dump(2);
}

// A free translation engine on 127.0.0.1 speaking the web translator's format.
struct FreeTranslatorServer {
  std::string answer = "敏捷的棕色狐狸";
  core::testing::TestHTTPServer server{[this](const core::testing::ServedRequest&,
                                              core::testing::ServerConn& c) {
    c.Reply(200,
            nlohmann::json::array({nlohmann::json::array({{answer, "x", nullptr}}), nullptr, "en"}).dump());
  }};
};

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog.";
constexpr const char* kParagraph = "The quick brown fox jumps over the lazy dog. It sleeps now.";

class PopupDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    ctrlR = x.Keycode(XK_Control_R);
  }
  // The fixture and the program with these settings, once its hooks listen (or the line given
  // has been logged).
  void start(nlohmann::json settings, std::map<std::string, std::string> env = {},
             const char* ready = "全局键盘监听已启动") {
    prepare(home, std::move(settings));
    fx = std::make_unique<TextWindow>(home);
    ASSERT_TRUE(fx->words.count("中文")) << fx->p.log();
    app = std::make_unique<Program>(home, std::move(env));
    ASSERT_TRUE(app->waitForLog(ready)) << app->log();
  }
  std::pair<int, int> centre(const std::string& word) {
    Box b = fx->words.at(word);
    return {b.x + b.w / 2, b.y + b.h / 2};
  }
  void tapAt(int px, int py) {
    x.MoveTo(px, py);
    x.Sleep(50ms);
    x.Tap(ctrlR);
  }
  // Taps until a lookup went through the accessibility tree: the registry learns of a new
  // program a little later, and until then the word is read from the screen. Returns how long
  // the last tap took to map the popup.
  std::chrono::steady_clock::duration tapUntilAccessible(int px, int py) {
    size_t seen = 0;
    auto took = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 20; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      tapAt(px, py);
      EXPECT_TRUE(testing::WaitUntil(popupMapped, 3s)) << app->log();
      took = std::chrono::steady_clock::now() - t0;
      EXPECT_TRUE(
          testing::WaitUntil([&] { return app->log().find(" 个字符，", seen) != std::string::npos; }));
      std::string log = app->log();
      size_t at = log.find(" 个字符，", seen);
      if (at == std::string::npos) break;
      seen = at + 1;
      size_t lineStart = log.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      if (log.substr(lineStart, at - lineStart).find("[AT-SPI]") != std::string::npos) break;
      x.Tap(x.Keycode(XK_Escape));
      EXPECT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
      x.Sleep(300ms);
    }
    return took;
  }
  // Two or three quick taps of the trigger over the point.
  void multiTap(int px, int py, int count) {
    x.MoveTo(px, py);
    x.Sleep(50ms);
    for (int i = 0; i < count; ++i) {
      if (i) x.Sleep(60ms);
      x.Tap(ctrlR);
    }
  }
  // Two taps over "brown" translate its sentence, three its paragraph (the body of a test).
  void multiTapTranslates(bool model);
  // The popup's text as the screen shows it.
  std::string popupText() {
    auto w = popupWindow();
    return w ? reader.text(w->id) : std::string();
  }

  platform::testing::XTestDriver x;
  uint8_t ctrlR = 0;
  TempHome home;
  std::unique_ptr<TextWindow> fx;
  std::unique_ptr<Program> app;
  testing::ScreenReader reader;
};

TEST_F(PopupDisplay, TapShowsTheSensesBesideTheWordWithoutTakingTheFocus) {
  start({{"context_translate", false}}, {}, kStarted);
  ASSERT_TRUE(app->waitForLog("全局键盘监听已启动")) << app->log();
  unsigned long focus = inputFocus(x.display());

  Box w = fx->words["中文"];
  auto [cx, cy] = centre("中文");
  tapUntilAccessible(cx, cy);
  ASSERT_NE(app->log().find("[AT-SPI] 2 个字符，zh-Hans"), std::string::npos) << app->log();
  auto pw = *popupWindow();
  EXPECT_EQ(pw.w, 440);
  EXPECT_EQ(pw.y, w.y + w.h + 6);
  EXPECT_EQ(pw.x, std::max(8, w.x - 12));
  EXPECT_GT(pw.h, 100);
  EXPECT_EQ(inputFocus(x.display()), focus);
  // A panel the window manager keeps above, out of the task bar and pager, that takes no input.
  auto hints = testing::HintsOf(pw.id);
  EXPECT_FALSE(hints.input);
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_NE(std::find(hints.state.begin(), hints.state.end(), state), hints.state.end()) << state;
  EXPECT_EQ(hints.type, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-word.png").string());
  // CC-CEDICT's first sense is filed with the lookup.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        return testing::ReadFile(home.dataDir() + "/vocab.json").find("Chinese language") !=
               std::string::npos;
      },
      3s));

  // A click on the card keeps it.
  x.MoveTo(pw.x + 300, pw.y + pw.h - 40);
  x.Sleep(50ms);
  x.ButtonDown(1);
  x.ButtonUp(1);
  x.Sleep(300ms);
  EXPECT_TRUE(popupMapped());
  // Away from the word and the card: it goes.
  x.MoveTo(pw.x + pw.w + 200, std::max(0, pw.y - 40));
  ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));

  // Dragged by its top bar it stays when the pointer leaves; Escape hides it.
  tapAt(cx, cy);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms));
  pw = *popupWindow();
  int gx = pw.x + 220, gy = pw.y + 22;
  x.MoveTo(gx, gy);
  x.Sleep(50ms);
  x.ButtonDown(1);
  for (int i = 1; i <= 10; ++i) {
    x.MoveTo(gx + 20 * i, gy + 20 * i);
    x.Sleep(15ms);
  }
  x.ButtonUp(1);
  x.Sleep(100ms);
  x.MoveTo(1500, 900);
  x.Sleep(50ms);
  x.MoveTo(1510, 905);
  x.Sleep(300ms);
  EXPECT_TRUE(popupMapped()) << app->log();
  x.Tap(x.Keycode(XK_Escape));
  EXPECT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
  EXPECT_EQ(inputFocus(x.display()), focus);
}

TEST_F(PopupDisplay, ExplanationStreamsIsCachedAndAFollowUpTypedReachesTheServer) {
  testing::ModelServer srv;
  start({{"context_translate", false},
         {"api_format", "openai"},
         {"openai_base_url", srv.Base()},
         {"openai_model", "gpt-x"}});
  unsigned long focus = inputFocus(x.display());
  Box w = fx->words["中文"];
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app->log();
  const std::string cache = home.dataDir() + "/cache/explain.jsonl";
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::ReadFile(cache).find("请走左边第二条路") != std::string::npos;
  })) << app->log();
  EXPECT_EQ(srv.Count(), 1u);
  std::string lines = testing::ReadFile(cache);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  x.Sleep(200ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-explained.png").string());

  // The follow-up field sits above the bottom bar: a click gives the popup the keyboard.
  auto pw = *popupWindow();
  x.MoveTo(pw.x + 150, pw.y + pw.h - 62);
  x.Sleep(50ms);
  x.ButtonDown(1);
  x.ButtonUp(1);
  EXPECT_TRUE(testing::WaitUntil([&] { return testing::HintsOf(pw.id).input; }, 1s));
  x.Sleep(200ms);
  for (unsigned long k : {XK_w, XK_h, XK_y}) x.Tap(x.Keycode(k));
  x.Tap(x.Keycode(XK_Return));
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 2; }, 3s)) << app->log();
  EXPECT_NE(srv.Last().body.find("why"), std::string::npos) << srv.Last().body;
  x.Sleep(200ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-followup.png").string());
  x.Tap(x.Keycode(XK_Escape));
  ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
  EXPECT_TRUE(testing::WaitUntil([&] { return inputFocus(x.display()) == focus; }, 1s));

  // The same word again comes from the cache; the popup maps taking no input again.
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms));
  EXPECT_FALSE(testing::HintsOf(pw.id).input);
  EXPECT_EQ(inputFocus(x.display()), focus);
  x.Sleep(300ms);
  EXPECT_EQ(srv.Count(), 2u);
}

TEST_F(PopupDisplay, UnderATerminalsNameTheWordIsReadFromTheScreen) {
  prepare(home, {{"context_translate", false}});
  // The test's own window owners, made at its start as the program makes its own.
  auto owners = platform::NewX11WindowOwners();
  const std::string kitty = home.root() + "/kitty";
  fs::copy_file(testing::ProgramPath("../platform/qs_gtk_capture_fixture"), kitty);
  fx = std::make_unique<TextWindow>(home, kitty);
  ASSERT_TRUE(fx->words.count("中文")) << fx->p.log();
  // The program is chosen by the window that has the focus: give it to the fixture.
  auto fw = testing::WaitForWindow("capture fixture");
  ASSERT_TRUE(fw);
  if (Display* d = XOpenDisplay(nullptr)) {
    XSetInputFocus(d, fw->id, RevertToParent, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return platform::FrontmostApp(*owners).Lower == "kitty"; }, 3s))
      << platform::FrontmostApp(*owners).Lower;
  app = std::make_unique<Program>(home);
  ASSERT_TRUE(app->waitForLog("OCR 预热完成")) << app->log();
  Box w = fx->words["中文"];
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app->log();
  ASSERT_TRUE(app->waitForLog("个字符，", 1s));
  EXPECT_NE(app->log().find("[OCR] 2 个字符，zh-Hans"), std::string::npos) << app->log();
  auto pw = *popupWindow();
  EXPECT_EQ(pw.w, 440);
  EXPECT_NEAR(pw.y, w.y + w.h + 6, 3);
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        return testing::ReadFile(home.dataDir() + "/vocab.json").find("Chinese language") !=
               std::string::npos;
      },
      3s));
}

TEST_F(PopupDisplay, TapOverEmptySpaceShowsOneLine) {
  start({}, {}, "OCR 预热完成");
  tapAt(300, 160);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app->log();
  // Both readers found nothing: the line gives each one's answer.
  EXPECT_NE(app->log().find("没有取到词：AT-SPI："), std::string::npos) << app->log();
  EXPECT_NE(app->log().find("；OCR：光标处没有识别到可以查的词"), std::string::npos) << app->log();
  // Mapped at its fitted height: one line of text, not the window's first 160.
  EXPECT_LT(popupWindow()->h, 100);
  x.Sleep(300ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-message.png").string());
}

// Two taps translate the sentence, three the paragraph: through the model when one is set up,
// else through the free translator, and the bottom bar names who translated.
void PopupDisplay::multiTapTranslates(bool model) {
  const char* provider = model ? "gpt-x" : "Google 翻译";
  // The status line ends where the card does: the fixture's long name leaves room for the
  // provider's first word.
  const char* seen = model ? "gpt-x" : "Google";
  testing::ModelServer srv;
  srv.pieces = {"敏捷的棕色狐狸"};
  FreeTranslatorServer free;
  // Without the word's own sentence translation, which would fill the cache first.
  nlohmann::json settings = {{"context_translate", false}};
  if (model)
    settings.update({{"api_format", "openai"}, {"openai_base_url", srv.Base()}, {"openai_model", "gpt-x"}});
  start(settings, {{"QUILLSNAP_TRANSLATE_URL", free.server.URL()}});
  auto [bx, by] = centre("brown");
  tapUntilAccessible(bx, by);
  x.Tap(x.Keycode(XK_Escape));
  ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
  x.Sleep(600ms);

  for (int count : {2, 3}) {
    const char* label = count == 2 ? "句子" : "段落";
    SCOPED_TRACE(label);
    size_t from = app->log().size();
    multiTap(bx, by, count);
    const std::string line = std::string("[AT-SPI] ") + label + " ";
    ASSERT_TRUE(testing::WaitUntil([&] { return app->log().find(line, from) != std::string::npos; }, 3s))
        << app->log();
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return app->log().find(std::string("翻译完成：") + provider, from) != std::string::npos; }, 3s))
        << app->log();
    ASSERT_TRUE(popupMapped());
    // The text went to the translator whole.
    std::string sent;
    if (model) {
      for (const auto& r : srv.Requests())
        if (r.body.find("translation engine") != std::string::npos) sent = r.body;
    } else {
      sent = free.server.Requests().back().body;
      for (char& c : sent)
        if (c == '+') c = ' ';
    }
    EXPECT_NE(sent.find(count == 2 ? kSentence : kParagraph), std::string::npos) << sent;
    std::string shown;
    testing::WaitUntil(
        [&] {
          shown = popupText();
          return shown.find("狐狸") != std::string::npos && shown.find(seen) != std::string::npos;
        },
        2s);
    EXPECT_NE(shown.find("狐狸"), std::string::npos) << shown;
    EXPECT_NE(shown.find(seen), std::string::npos) << shown;
    EXPECT_NE(shown.find(label), std::string::npos) << shown;
    testing::Screenshot(
        0, (fs::temp_directory_path() /
            (std::string("qs-popup-") + (model ? "model-" : "free-") + std::to_string(count) + ".png"))
               .string());
    x.Tap(x.Keycode(XK_Escape));
    ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
    x.Sleep(600ms);  // the next taps count afresh
  }
}

TEST_F(PopupDisplay, MultiTapsTranslateThroughTheModel) {
  multiTapTranslates(true);
}

TEST_F(PopupDisplay, MultiTapsTranslateThroughTheFreeTranslatorWithoutAModel) {
  multiTapTranslates(false);
}

// The screen's pixels at one moment, as 0xRRGGBB.
struct ScreenPixels {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  static ScreenPixels Grab() {
    ScreenPixels s;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return s;
    Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    if (XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      s.w = a.width;
      s.h = a.height;
      s.px.resize(size_t(s.w) * s.h);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) s.px[size_t(y) * s.w + x] = uint32_t(XGetPixel(img, x, y)) & 0xffffff;
      XDestroyImage(img);
    }
    XCloseDisplay(d);
    return s;
  }
  uint32_t at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * w + x] : 0; }
};

int lightness(uint32_t c) {
  return (int((c >> 16) & 255) * 299 + int((c >> 8) & 255) * 587 + int(c & 255) * 114) / 1000;
}

// The card shows its edge against whatever lies beneath, and its corners are cut round, so that
// the window beneath shows there (with no compositor on the test display, through the shape).
TEST_F(PopupDisplay, TheCardHasAVisibleEdgeAndRoundCorners) {
  start({{"context_translate", false}}, {}, kStarted);
  ASSERT_TRUE(app->waitForLog("全局键盘监听已启动")) << app->log();
  const ScreenPixels before = ScreenPixels::Grab();
  ASSERT_GT(before.w, 0);
  auto [cx, cy] = centre("中文");
  tapAt(cx, cy);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 3s)) << app->log();
  ASSERT_TRUE(testing::WaitUntil([&] { return popupText().find("中文") != std::string::npos; }, 3s));
  auto pw = *popupWindow();
  const int l = pw.x, t = pw.y, r = pw.x + pw.w - 1, b = pw.y + pw.h - 1;
  struct Probe {
    const char* where;
    int x, y;
  };
  const Probe corners[] = {
      {"top left", l, t}, {"top right", r, t}, {"bottom right", r, b}, {"bottom left", l, b}};
  const Probe edges[] = {{"top", l + pw.w / 2, t},
                         {"bottom", l + pw.w / 2, b},
                         {"left", l, t + pw.h / 2},
                         {"right", r, t + pw.h / 2}};
  ScreenPixels now;
  // The card has drawn once its corners show what lay there before.
  testing::WaitUntil(
      [&] {
        now = ScreenPixels::Grab();
        for (const auto& c : corners)
          if (now.at(c.x, c.y) != before.at(c.x, c.y)) return false;
        return true;
      },
      2s);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-edge.png").string());
  const uint32_t card = now.at(l + pw.w / 2, t + 4);
  for (const auto& c : corners) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(now.at(c.x, c.y), before.at(c.x, c.y)) << std::hex << now.at(c.x, c.y) << " card " << card;
    // Inside the rounding the card is there.
    int ix = c.x == l ? l + 8 : r - 8, iy = c.y == t ? t + 8 : b - 8;
    EXPECT_EQ(now.at(ix, iy), card) << std::hex << now.at(ix, iy);
  }
  for (const auto& e : edges) {
    SCOPED_TRACE(e.where);
    uint32_t edge = now.at(e.x, e.y), beneath = before.at(e.x, e.y);
    EXPECT_GE(std::abs(lightness(edge) - lightness(beneath)), 24) << std::hex << edge << " over " << beneath;
    EXPECT_GE(std::abs(lightness(edge) - lightness(card)), 24) << std::hex << edge << " card " << card;
  }
}

// Resident memory of a process in MB, from /proc; -1 when it is gone.
double residentMB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  double kb = -1;
  while (f >> key) {
    if (key == "VmRSS:") {
      f >> kb;
      break;
    }
    f.ignore(1 << 12, '\n');
  }
  return kb < 0 ? -1 : kb / 1024;
}

// A model answer that never ends is stopped at its bound: the program keeps to a modest size,
// the next tap shows its word, and SIGTERM still ends it cleanly.
TEST_F(PopupDisplay, AnEndlessAnswerNeitherFreezesThePopupNorEatsMemory) {
  testing::ModelServer srv;
  srv.pieces = {"MEANING: 拿\nEXPLANATION: ", "ENDLESS"};
  start({{"context_translate", false},
         {"api_format", "openai"},
         {"openai_base_url", srv.Base()},
         {"openai_model", "gpt-x"}});
  auto [cx, cy] = centre("中文");
  tapAt(cx, cy);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app->log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 2s)) << app->log();
  double peak = 0;
  // The stream runs (and is stopped) while the popup shows it.
  for (int i = 0; i < 20; ++i) {
    peak = std::max(peak, residentMB(app->pid()));
    x.Sleep(50ms);
  }
  EXPECT_TRUE(app->waitForLog("语境解释过长，已停止接收", 3s)) << app->log();
  EXPECT_TRUE(testing::WaitUntil([&] { return srv.Dropped() == 1; }, 3s));

  auto [sx, sy] = centre("测试");
  tapAt(sx, sy);
  std::string shown;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        peak = std::max(peak, residentMB(app->pid()));
        shown = popupText();
        return shown.find("测试") != std::string::npos && shown.find("test") != std::string::npos;
      },
      1500ms))
      << shown;
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 2; }, 2s)) << app->log();
  for (int i = 0; i < 20; ++i) {
    peak = std::max(peak, residentMB(app->pid()));
    x.Sleep(50ms);
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitiser's shadow memory and quarantine dwarf the program's own: only a plain build's
  // size says anything about the bound.
  constexpr double kLimitMB = 4096;
#else
  constexpr double kLimitMB = 200;
#endif
  EXPECT_LT(peak, kLimitMB) << "MB resident";
  RecordProperty("peak_resident_mb", int(peak));
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-endless.png").string());

  // Into a third endless stream, a kill ends the program as the tray's quit does.
  x.Sleep(600ms);
  tapAt(cx, cy);
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 3; }, 2s)) << app->log();
  app->signal(SIGTERM);
  EXPECT_EQ(app->waitExit(), 0) << app->log();
}

// A new tap while the explanation streams closes the first connection and shows no error; a
// stream that outlives its deadline fails with the deadline's text.
TEST_F(PopupDisplay, ANewTapEndsTheStreamAndAStreamPastItsDeadlineFails) {
  testing::ModelServer srv;
  srv.pieces = {"MEANING: 拿", "HANG"};
  start({{"context_translate", false},
         {"api_format", "openai"},
         {"openai_base_url", srv.Base()},
         {"openai_model", "gpt-x"}},
        {{"QUILLSNAP_REQUEST_DEADLINE_MS", "2500"}});
  auto [cx, cy] = centre("中文");
  tapAt(cx, cy);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app->log();
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 2s));
  x.Sleep(600ms);  // a tap of its own, not the second of two
  auto [sx, sy] = centre("测试");
  tapAt(sx, sy);
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 2; }, 2s)) << app->log();
  EXPECT_TRUE(testing::WaitUntil([&] { return srv.Dropped() == 1; }, 2s));
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms));
  // The card stayed up from the first word: wait for the second word's content to be drawn.
  std::string shown;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        shown = popupText();
        return shown.find("测试") != std::string::npos;
      },
      2s))
      << shown;
  EXPECT_EQ(shown.find("失败"), std::string::npos) << shown;

  // The second stream hangs on: at its deadline the explanation fails.
  std::string failed;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        failed = popupText();
        return failed.find("语境解释失败") != std::string::npos;
      },
      5s))
      << failed;
  EXPECT_NE(failed.find("请求超时"), std::string::npos) << failed;
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-deadline.png").string());
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() + "/cache/explain.jsonl") &&
               !testing::ReadFile(home.dataDir() + "/cache/explain.jsonl").empty());
}

// A screen reader reads the popup's word, senses and buttons while the focus stays where it was.
TEST_F(PopupDisplay, AScreenReaderReadsTheWordTheSensesAndTheButtons) {
  start({{"context_translate", false}}, {}, kStarted);
  ASSERT_TRUE(app->waitForLog("全局键盘监听已启动")) << app->log();
  unsigned long focus = inputFocus(x.display());
  auto [cx, cy] = centre("中文");
  tapUntilAccessible(cx, cy);
  ASSERT_TRUE(popupMapped());
  testing::AccessibleReader rd;
  std::vector<testing::Seen> all;
  auto senseShown = [&] {
    for (const auto& s : all)
      if (s.role == "label" && s.name.find("Chinese language") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kPopupTitle);
        return testing::AccessibleReader::find(all, "label", "中文") && senseShown() &&
               testing::AccessibleReader::find(all, "push button", "加入生词本") &&
               testing::AccessibleReader::find(all, "push button", "更多");
      },
      5s))
      << testing::Dump(all);
  EXPECT_EQ(inputFocus(x.display()), focus);
  // The bookmark's action files the word as its click would.
  const auto* add = testing::AccessibleReader::find(all, "push button", "加入生词本");
  ASSERT_TRUE(add);
  ASSERT_TRUE(testing::AccessibleReader::act(*add));
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        all = rd.read(kPopupTitle);
        return testing::AccessibleReader::find(all, "push button", "已在生词本里，点一下移出") != nullptr;
      },
      5s))
      << testing::Dump(all);
  EXPECT_EQ(inputFocus(x.display()), focus);
}

}  // namespace
}  // namespace qs::app
