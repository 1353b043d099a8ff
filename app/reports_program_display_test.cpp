// Problem reports and the recognition diagnostics window as a user meets them: the real program
// reading a GTK window's text (from the screen under a terminal's name, else through AT-SPI),
// right Ctrl tapped through XTest, a file manager and a tray host on the session bus.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/capture/frontmost_app.h"
#include "platform/capture/x11_windows.h"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using ojson = nlohmann::ordered_json;
using testing::FakeDesktop;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kPopupTitle = "Quillsnap 查词";
constexpr const char* kDebugTitle = "截图识别调试";

bool popupMapped() {
  return testing::MappedWindow(kPopupTitle).has_value();
}

// "ShowItems file:///..." as the file manager notes a folder.
std::string fileUri(const std::string& path) {
  return "file://" + path;
}

// Width and height from a PNG's header; zeros when it is not one.
std::pair<int, int> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be = [&](size_t at) {
    return int(uint8_t(bytes[at])) << 24 | int(uint8_t(bytes[at + 1])) << 16 |
           int(uint8_t(bytes[at + 2])) << 8 | int(uint8_t(bytes[at + 3]));
  };
  return {be(16), be(20)};
}

// The mapped children of the root: a menu is one more, untitled.
int mappedTopWindows() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  int mapped = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) ++mapped;
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(d);
  return mapped;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class ReportProgramDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE(testing::InstallBuiltDict(home, "cedict-zh-en")) << "run tools/prepare_data.sh first";
    std::ofstream(home.dataDir() + "/settings.json")
        << nlohmann::json{{"target_lang", "en"}, {"dict_prompted", true}, {"context_translate", false}}.dump(
               2);
  }

  // The GTK fixture with known text at the top left of the screen, under a terminal's name (so
  // that the program reads it from the screen) or its own, holding the focus; then the program,
  // once its recogniser is warm.
  void start(bool terminal) {
    fixture = std::make_unique<testing::CaptureFixture>(home, terminal ? "kitty" : "");
    ASSERT_TRUE(fixture->ok()) << fixture->program.log();
    ASSERT_TRUE(fixture->focus());
    if (terminal) {
      ASSERT_TRUE(testing::WaitUntil([&] { return platform::FrontmostApp(*owners).Lower == "kitty"; }, 3s));
    }
    app = std::make_unique<Program>(home);
    ASSERT_TRUE(app->waitForLog("OCR 预热完成")) << app->log();
    ASSERT_TRUE(app->waitForLog("全局键盘监听已启动")) << app->log();
  }

  // Right Ctrl over the word; the log line of the capture that followed ("[OCR] 2 个字符，...").
  std::string lookUp(const std::string& word) {
    const size_t from = app->log().size();
    const auto& w = fixture->words.at(word);
    x.MoveTo(w.cx(), w.cy());
    x.Sleep(50ms);
    x.Tap(x.Keycode(XK_Control_R));
    EXPECT_TRUE(testing::WaitUntil(popupMapped, 3s)) << app->log();
    std::string line;
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          const std::string log = app->log();
          const size_t at = log.find(" 个字符，", from);
          if (at == std::string::npos) return false;
          const size_t begin = log.rfind('\n', at) + 1, end = log.find('\n', at);
          line = log.substr(begin, end - begin);
          return true;
        },
        3s))
        << app->log();
    return line;
  }

  // Taps until a lookup read the word through the accessibility tree: the registry learns of a
  // new program a little later, and until then the word is read from the screen.
  void lookUpAccessible(const std::string& word) {
    for (int i = 0; i < 20; ++i) {
      if (lookUp(word).find("[AT-SPI]") != std::string::npos) return;
      x.Tap(x.Keycode(XK_Escape));
      EXPECT_TRUE(testing::WaitUntil([] { return !popupMapped(); }, 1s));
      x.Sleep(300ms);
    }
    ADD_FAILURE() << "never read through AT-SPI: " << app->log();
  }

  // "结果不对…" in the popup's more menu, the button left of the bottom bar's "esc"; the folder
  // the program logged.
  std::string reportFromPopup() {
    auto pw = testing::MappedWindow(kPopupTitle);
    if (!pw) return "";
    std::optional<testing::ScreenReader::Line> esc;
    testing::WaitUntil(
        [&] {
          for (const auto& l : reader.lines(pw->id))
            if (l.text == "esc") esc = l;
          return esc.has_value();
        },
        2s);
    if (!esc) {
      ADD_FAILURE() << "no esc in the popup: " << reader.text(pw->id);
      return "";
    }
    const size_t from = app->log().size();
    const int before = mappedTopWindows();
    // The more button is 22 wide, 6 before the "esc" label (its 5 of padding outside the text).
    x.MoveTo(pw->x + esc->x - 5 - 6 - 11, pw->y + esc->y + esc->h / 2);
    x.Sleep(50ms);
    x.ButtonDown(1);
    x.ButtonUp(1);
    // The menu takes the keyboard: from nothing chosen Up picks the last entry ("设置…"), once
    // more the report above it.
    if (!testing::WaitUntil([&] { return mappedTopWindows() > before; }, 2s)) {
      ADD_FAILURE() << "the more menu did not open";
      return "";
    }
    // A loaded program may not hold the keyboard yet when the menu shows.
    x.Sleep(300ms);
    x.Tap(x.Keycode(XK_Up));
    x.Tap(x.Keycode(XK_Up));
    x.Tap(x.Keycode(XK_Return));
    const std::string saved = "已保存反馈材料：";
    if (!testing::WaitUntil([&] { return app->log().find(saved, from) != std::string::npos; }, 3s)) {
      ADD_FAILURE() << "no report saved: " << app->log();
      return "";
    }
    const std::string log = app->log();
    const size_t at = log.find(saved, from) + saved.size();
    return log.substr(at, log.find('\n', at) - at);
  }

  platform::testing::XTestDriver x;
  TempHome home;
  testing::ScreenReader reader;
  std::unique_ptr<testing::CaptureFixture> fixture;
  std::unique_ptr<Program> app;
  // The test's own window owners, made at its start as the program makes its own.
  std::unique_ptr<platform::WindowOwners> owners = platform::NewX11WindowOwners();
};

std::vector<std::string> keysOf(const ojson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(ReportProgramDisplay, AReportAfterAScreenLookupHoldsTheRecognitionAndItsScreenshot) {
  FakeDesktop desk({.fileManager = true});
  ASSERT_TRUE(desk.ready());
  start(true);
  EXPECT_NE(lookUp("中文").find("[OCR] 2 个字符"), std::string::npos) << app->log();
  // The whole shot is read again for the sentence: the report takes whichever came last.
  app->waitForLog("补全上下文", 3s);
  const std::string dir = reportFromPopup();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(fs::path(dir).parent_path(), fs::path(home.dataDir()) / "reports");
  EXPECT_TRUE(RE2::FullMatch(fs::path(dir).filename().string(), R"(\d{4}-\d\d-\d\d-\d{6})")) << dir;
  EXPECT_EQ(desk.waitFor("ShowItems "), "ShowItems " + fileUri(dir));

  const std::string text = testing::ReadFile(dir + "/report.json");
  ojson r = ojson::parse(text, nullptr, false);
  ASSERT_TRUE(r.is_object()) << text;
  // Word mode without a translation; the explanation line says why there is none.
  EXPECT_EQ(keysOf(r), (std::vector<std::string>{"version", "os", "time", "mode", "capture", "dict",
                                                 "explain", "target_lang", "model", "ocr"}))
      << text;
  EXPECT_EQ(r["os"], "linux/amd64");
  EXPECT_EQ(r["mode"], "单词");
  EXPECT_EQ(r["dict"], "中文");
  EXPECT_EQ(r["target_lang"], "en");
  EXPECT_EQ(r["model"], "anthropic claude-haiku-5-5");
  EXPECT_TRUE(r["explain"].get<std::string>().starts_with("语境解释用不了")) << text;
  EXPECT_EQ(keysOf(r["capture"]),
            (std::vector<std::string>{"Token", "Line", "PrevLine", "NextLine", "Sentence", "Paragraph",
                                      "Clipped", "Method", "AppName", "Lang", "WordRect"}));
  EXPECT_EQ(r["capture"]["Token"], "中文");
  EXPECT_EQ(r["capture"]["Method"], "OCR");
  EXPECT_EQ(r["capture"]["AppName"], "kitty");

  const ojson& ocr = r["ocr"];
  EXPECT_EQ(keysOf(ocr), (std::vector<std::string>{"frame", "cursor", "lines", "picked"})) << ocr.dump();
  EXPECT_EQ(ocr["picked"], "中文");
  const auto& w = fixture->words.at("中文");
  EXPECT_NEAR(ocr["cursor"][0].get<double>(), w.cx(), 1);
  EXPECT_NEAR(ocr["cursor"][1].get<double>(), w.cy(), 1);
  std::vector<std::string> lines;
  for (const auto& l : ocr["lines"]) {
    lines.push_back(l["text"]);
    EXPECT_EQ(keysOf(l), (std::vector<std::string>{"text", "rect"}));
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "中文测试句子。"), lines.end()) << ocr["lines"].dump();
  // The picture is the recognised shot, pixel for pixel of its frame on this unscaled screen.
  EXPECT_EQ(pngSize(testing::ReadFile(dir + "/screenshot.png")),
            std::make_pair(ocr["frame"]["W"].get<int>(), ocr["frame"]["H"].get<int>()));
  EXPECT_EQ(ocr["frame"]["W"], 900);
  EXPECT_EQ(ocr["frame"]["H"], 400);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/report.json"), 0600u);
  EXPECT_EQ(modeOf(dir + "/screenshot.png"), 0600u);

  // The popup says so, and its entry stays off while the note shows.
  std::string shown;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        auto pw = testing::MappedWindow(kPopupTitle);
        shown = pw ? reader.text(pw->id) : "";
        return shown.find("已保存这次的截图") != std::string::npos;
      },
      2s))
      << shown;
}

TEST_F(ReportProgramDisplay, AReportOfAnAccessibleLookupHasNoRecognition) {
  FakeDesktop desk({.fileManager = true});
  ASSERT_TRUE(desk.ready());
  start(false);
  lookUpAccessible("中文");
  const std::string dir = reportFromPopup();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(desk.waitFor("ShowItems "), "ShowItems " + fileUri(dir));
  const std::string text = testing::ReadFile(dir + "/report.json");
  ojson r = ojson::parse(text, nullptr, false);
  ASSERT_TRUE(r.is_object()) << text;
  EXPECT_EQ(r["capture"]["Method"], "UIA") << text;
  EXPECT_EQ(r["capture"]["Token"], "中文");
  // Screen readings made before the tree answered are recent, yet none belongs to this capture.
  EXPECT_FALSE(r.contains("ocr")) << text;
  EXPECT_FALSE(fs::exists(dir + "/screenshot.png"));
}

// "#2 · 4 行 · 153ms · 截图 900x400" as the screen shows it: the frame count, lines, size.
struct StatusLine {
  int frames = 0, lines = 0, w = 0, h = 0;
};
std::optional<StatusLine> statusOf(const std::string& text) {
  static const RE2 re(R"(#(\d+)\D{0,6}?(\d+)\s*行.*?ms\D{0,6}截图\s*(\d+)\s*[xX×]\s*(\d+))");
  StatusLine st;
  if (!RE2::PartialMatch(text, re, &st.frames, &st.lines, &st.w, &st.h)) return std::nullopt;
  return st;
}

TEST_F(ReportProgramDisplay, TheDiagnosticsWindowShowsEachScreenLookupWithItsLines) {
  FakeDesktop desk({.watcher = true});
  ASSERT_TRUE(desk.ready());
  start(true);
  ASSERT_TRUE(desk.waitFor("registered", 10s)) << app->log();
  ASSERT_NE(desk.ask("click 截图识别调试").rfind("error", 0), 0u);
  auto win = testing::WaitForWindow(kDebugTitle);
  ASSERT_TRUE(win) << app->log();
  EXPECT_EQ(win->w, 980);
  EXPECT_EQ(win->h, 720);
  std::string shown;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        shown = reader.text(win->id);
        return shown.find("还没有识别结果") != std::string::npos;
      },
      2s))
      << shown;

  // Back in the terminal.
  ASSERT_TRUE(fixture->focus());
  ASSERT_TRUE(testing::WaitUntil([&] { return platform::FrontmostApp(*owners).Lower == "kitty"; }, 3s));
  EXPECT_NE(lookUp("中文").find("[OCR] 2 个字符"), std::string::npos) << app->log();
  // The first reading of the strip, then the whole shot again for the sentence, and after the
  // sentence at most one more for the paragraph: the window counts the readings the log shows.
  std::optional<StatusLine> st;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        const bool sentence = app->log().find("补全上下文") != std::string::npos;
        shown = reader.text(win->id);
        st = statusOf(shown);
        return st && (sentence ? st->frames == 2 || st->frames == 3 : st->frames == 1);
      },
      30s))
      << shown << app->log();
  testing::Screenshot(win->id, (fs::temp_directory_path() / "qs-ocr-debug-program.png").string());
  ASSERT_TRUE(st) << shown;
  EXPECT_EQ(st->w, 900);
  EXPECT_EQ(st->h, 400);
  // The picked word beside it (the reading runs the label's space away).
  EXPECT_TRUE(RE2::PartialMatch(shown, "取到 ?中文")) << shown;
  // Below the legend ("光标" its last entry) the list: each line and its rectangle
  // ("-1,25  392×19"), as many as the status counts.
  const size_t legend = shown.find("光标");
  ASSERT_NE(legend, std::string::npos) << shown;
  const std::string list = shown.substr(legend);
  const RE2 rect(R"(^-?\d+\s*,\s*-?\d+\s+\d+\s*[xX×]\s*\d+$)");
  int rows = 0;
  std::istringstream in(list);
  for (std::string l; std::getline(in, l);) rows += RE2::PartialMatch(l, rect);
  EXPECT_EQ(rows, st->lines) << shown;
  EXPECT_NE(list.find("中文测试句子"), std::string::npos) << shown;
}

}  // namespace
}  // namespace qs::app
