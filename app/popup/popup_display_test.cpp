// The lookup road as a user meets it: the real program under the test display, a GTK window
// with known text, right Ctrl tapped over a word through XTest.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/fake_model_server.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/capture/frontmost_app.h"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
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
  auto w = popupWindow();
  return w && w->mapped;
}

// A data folder with CC-CEDICT installed and the target language English.
void prepare(const TempHome& home, nlohmann::json settings) {
  fs::create_directories(home.dataDir() + "/dicts");
  const char* build = std::getenv("QS_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  ASSERT_TRUE(fs::exists(std::string(build) + "/dicts/cedict-zh-en.qsd"))
      << "run tools/prepare_data.sh first";
  fs::copy_file(std::string(build) + "/dicts/cedict-zh-en.qsd", home.dataDir() + "/dicts/cedict-zh-en.qsd");
  settings["target_lang"] = "en";
  settings["dict_prompted"] = true;
  std::ofstream(home.dataDir() + "/settings.json") << settings.dump(2);
}

class PopupDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    ctrlR = x.Keycode(XK_Control_R);
  }
  void tapAt(int px, int py) {
    x.MoveTo(px, py);
    x.Sleep(50ms);
    x.Tap(ctrlR);
  }
  platform::testing::XTestDriver x;
  uint8_t ctrlR = 0;
};

TEST_F(PopupDisplay, TapShowsTheSensesBesideTheWordWithoutTakingTheFocus) {
  TempHome home;
  prepare(home, {{"context_translate", false}});
  TextWindow fx(home);
  ASSERT_TRUE(fx.words.count("中文")) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(app.waitForLog(kStarted)) << app.log();
  ASSERT_TRUE(app.waitForLog("全局键盘监听已启动")) << app.log();
  unsigned long focus = inputFocus(x.display());

  Box w = fx.words["中文"];
  int cx = w.x + w.w / 2, cy = w.y + w.h / 2;
  // The accessibility registry learns of a new program a little later; until then the word
  // is read from the screen.
  size_t seen = 0;
  auto took = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    tapAt(cx, cy);
    ASSERT_TRUE(testing::WaitUntil(popupMapped, 3s)) << app.log();
    took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(testing::WaitUntil([&] { return app.log().find(" 个字符，", seen) != std::string::npos; }));
    std::string log = app.log();
    size_t at = log.find(" 个字符，", seen);
    seen = at + 1;
    size_t lineStart = log.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    if (log.substr(lineStart, at - lineStart).find("[AT-SPI]") != std::string::npos) break;
    x.Tap(x.Keycode(XK_Escape));
    ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
    x.Sleep(300ms);
  }
  EXPECT_LT(took, 1500ms);
  ASSERT_NE(app.log().find("[AT-SPI] 2 个字符，zh-Hans"), std::string::npos) << app.log();
  auto pw = *popupWindow();
  EXPECT_EQ(pw.w, 440);
  EXPECT_EQ(pw.y, w.y + w.h + 6);
  EXPECT_EQ(pw.x, std::max(8, w.x - 12));
  EXPECT_GT(pw.h, 100);
  EXPECT_EQ(inputFocus(x.display()), focus);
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
  EXPECT_TRUE(popupMapped()) << app.log();
  x.Tap(x.Keycode(XK_Escape));
  EXPECT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
  EXPECT_EQ(inputFocus(x.display()), focus);
}

TEST_F(PopupDisplay, ExplanationStreamsIsCachedAndAFollowUpTypedReachesTheServer) {
  testing::ModelServer srv;
  TempHome home;
  prepare(home, {{"context_translate", false},
                 {"api_format", "openai"},
                 {"openai_base_url", srv.Base()},
                 {"openai_model", "gpt-x"}});
  TextWindow fx(home);
  ASSERT_TRUE(fx.words.count("中文")) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(app.waitForLog("全局键盘监听已启动")) << app.log();
  unsigned long focus = inputFocus(x.display());
  Box w = fx.words["中文"];
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app.log();
  const std::string cache = home.dataDir() + "/cache/explain.jsonl";
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::ReadFile(cache).find("请走左边第二条路") != std::string::npos;
  })) << app.log();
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
  x.Sleep(200ms);
  for (unsigned long k : {XK_w, XK_h, XK_y}) x.Tap(x.Keycode(k));
  x.Tap(x.Keycode(XK_Return));
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 2; }, 3s)) << app.log();
  EXPECT_NE(srv.Last().body.find("why"), std::string::npos) << srv.Last().body;
  x.Sleep(200ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-followup.png").string());
  x.Tap(x.Keycode(XK_Escape));
  ASSERT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
  EXPECT_TRUE(testing::WaitUntil([&] { return inputFocus(x.display()) == focus; }, 1s));

  // The same word again comes from the cache.
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms));
  x.Sleep(300ms);
  EXPECT_EQ(srv.Count(), 2u);
}

TEST_F(PopupDisplay, UnderATerminalsNameTheWordIsReadFromTheScreen) {
  TempHome home;
  prepare(home, {{"context_translate", false}});
  const std::string kitty = home.root() + "/kitty";
  fs::copy_file(testing::ProgramPath("../platform/qs_gtk_capture_fixture"), kitty);
  TextWindow fx(home, kitty);
  ASSERT_TRUE(fx.words.count("中文")) << fx.p.log();
  // The program is chosen by the window that has the focus: give it to the fixture.
  auto fw = testing::WaitForWindow("capture fixture");
  ASSERT_TRUE(fw);
  if (Display* d = XOpenDisplay(nullptr)) {
    XSetInputFocus(d, fw->id, RevertToParent, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  ASSERT_TRUE(testing::WaitUntil([] { return platform::FrontmostApp().Lower == "kitty"; }, 3s))
      << platform::FrontmostApp().Lower;
  Program app(home);
  ASSERT_TRUE(app.waitForLog("OCR 预热完成")) << app.log();
  Box w = fx.words["中文"];
  tapAt(w.x + w.w / 2, w.y + w.h / 2);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app.log();
  ASSERT_TRUE(app.waitForLog("个字符，", 1s));
  EXPECT_NE(app.log().find("[OCR] 2 个字符，zh-Hans"), std::string::npos) << app.log();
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
  TempHome home;
  prepare(home, {});
  TextWindow fx(home);
  ASSERT_FALSE(fx.words.empty()) << fx.p.log();
  Program app(home);
  ASSERT_TRUE(app.waitForLog("OCR 预热完成")) << app.log();
  tapAt(300, 160);
  ASSERT_TRUE(testing::WaitUntil(popupMapped, 1500ms)) << app.log();
  // Both readers found nothing: the line gives each one's answer.
  EXPECT_NE(app.log().find("没有取到词：AT-SPI："), std::string::npos) << app.log();
  EXPECT_NE(app.log().find("；OCR：光标处没有识别到可以查的词"), std::string::npos) << app.log();
  // Mapped at its fitted height: one line of text, not the window's first 160.
  EXPECT_LT(popupWindow()->h, 100);
  x.Sleep(300ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-popup-message.png").string());
}

}  // namespace
}  // namespace qs::app
