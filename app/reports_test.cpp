/*
 * Tests the problem report. ReportShell builds an application on a headless host with default
 * settings, a fake clock and a fake OCR engine, and ocrLookup makes a recognition at (500, 300)
 * and puts what it picked into the popup's capture. Each test edits the popup state, calls
 * reportProblem, saveReport, openReportsFolder or the wired popup entry, and reads back the single
 * folder under reportsDir. report.json is parsed into ordered_json so key order can be compared.
 * The lookup must come before the save, because the recognition is attached only when the popup's
 * capture came from it.
 */
#include "app/reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/popup/popup.h"
#include "app/testing/fake_ocr.h"
#include "app/testing/harness.h"
#include "app/testing/test_app.h"
#include "core/text/redact.h"
#include "toolkit/paint/bitmap.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// An application object on a headless host with a popup and a recognised capture over fakes.
struct ReportShell {
  // Runs after every member is built, so home, clock and fake already exist. The host pointer is
  // taken before the unique_ptr moves into the app. Settings are reset to the defaults so the
  // model name and mode labels the tests expect stay fixed.
  ReportShell() {
    auto h = std::make_unique<ui::HeadlessHost>();
    host = h.get();
    app = testing::MakeTestApp(std::move(h), home);
    app->updateSettings([](core::Settings& s) { s = core::DefaultSettings(); });
    // The popup draws on the same headless host whose revealed files the tests inspect. The app's
    // OCR is swapped for the fake so that recognitions come from its scripted lines.
    app->popup = std::make_shared<Popup>(Popup::Deps{.host = host});
    app->ocr = fake.ocr;
  }

  // A lookup read from the screenshot at (500, 300): the popup shows what it picked.
  void ocrLookup() {
    auto c = app->ocr->CaptureOCR(500, 300);
    ASSERT_TRUE(c) << c.error().Message();
    // Copying the picked capture makes the popup's capture the one the last recognition produced,
    // which is what lets the report attach that recognition.
    popup().capture = *c;
  }
  PopupState& popup() { return app->popup->state(); }

  // The one report folder.
  std::string folder() const {
    // Lists every entry of the reports directory. It returns an empty string unless there is
    // exactly one, so ASSERT_FALSE(dir.empty()) also checks that one save made one folder.
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator(reportsDir(*app))) dirs.push_back(e.path());
    return dirs.size() == 1 ? dirs[0] : "";
  }

  testing::TempHome home;
  // The fake clock starts 1000 hours past its epoch. The fake OCR stamps recognitions with it, so
  // Advance sets how old the recognition is when the report is saved.
  core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
  testing::FakeOCR fake{clock};
  ui::HeadlessHost* host = nullptr;
  std::unique_ptr<Quillsnap> app;
};

// ordered_json keeps insertion order, so the names come out in the order the writer emitted them,
// and comparing the whole vector checks both the set and the order.
std::vector<std::string> keys(const ojson& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

// Whether text has this shape, "d" standing for any digit.
bool shaped(const std::string& text, std::string_view shape) {
  // The length check comes first so that shape[i] stays in range. With the shape "dd-d", "12-3"
  // matches while "1a-3" fails at index 1. The cast keeps a negative char away from isdigit.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); i++)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  return true;
}

// Keeps only the permission bits, such as 0700 for a private folder. A path that stat cannot read
// yields 0, so it fails any mode check.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Reports, OCRLookupSavesTheRecognitionAndItsScreenshot) {
  ReportShell t;
  t.ocrLookup();
  t.popup().mode = modeSentence;
  t.popup().source = "a paper lantern";
  t.popup().trText = "一盏纸灯笼";
  t.popup().trProvider = "Google";
  t.popup().aiText = "灯笼";
  // reportProblem saves the report, reveals the folder and sets the popup's note; the lines below
  // check all three.
  reportProblem(*t.app);

  const std::string dir = t.folder();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(t.popup().reportNote, "已保存这次的截图和识别结果，可以连同问题描述发给开发者");
  EXPECT_EQ(t.host->revealedFiles(), std::vector<std::string>{dir});
  // Only the digit shape of the folder name is asserted, not the digits themselves.
  EXPECT_TRUE(shaped(fs::path(dir).filename().string(), "dddd-dd-dd-dddddd")) << dir;

  const std::string text = testing::ReadFile(dir + "/report.json");
  const ojson r = ojson::parse(text);
  // Compares the full key list in order, so an added, missing or moved field fails here.
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"version", "os", "time", "mode", "capture", "explain", "source",
                                      "result", "provider", "target_lang", "model", "ocr"}));
  EXPECT_EQ(r["os"], "linux/amd64");
  EXPECT_EQ(r["mode"], "句子");
  // With the default settings the format part is fixed, and the model part is read from the app's
  // current settings.
  EXPECT_EQ(r["model"], "anthropic " + t.app->snapshot().settings.Model);
  EXPECT_EQ(keys(r["capture"]),
            (std::vector<std::string>{"Token", "Line", "PrevLine", "NextLine", "Sentence", "Paragraph",
                                      "Clipped", "Method", "AppName", "Lang", "WordRect"}));
  EXPECT_EQ(r["capture"]["Token"], "lantern");
  EXPECT_EQ(r["capture"]["Method"], "OCR");
  // Looks in the raw text for a key indented by exactly two spaces, which checks the
  // pretty-printing and not just that the parsed values are equal.
  EXPECT_NE(text.find("  \"version\""), std::string::npos) << "two-space indentation";

  const ojson& ocr = r["ocr"];
  EXPECT_EQ(keys(ocr), (std::vector<std::string>{"frame", "cursor", "lines", "picked"}));
  // The frame and lines are the fake engine's; the cursor is the point ocrLookup read at.
  EXPECT_EQ(ocr["frame"], ojson::parse(R"({"X": 50, "Y": 100, "W": 900, "H": 400})"));
  EXPECT_EQ(ocr["cursor"], ojson::parse("[500, 300]"));
  ASSERT_EQ(ocr["lines"].size(), 1u);
  EXPECT_EQ(ocr["lines"][0]["text"], "a paper lantern");
  EXPECT_EQ(keys(ocr["lines"][0]), (std::vector<std::string>{"text", "rect"}));
  EXPECT_EQ(ocr["picked"], "lantern");

  // The saved screenshot has the size of the recognised frame, 900 x 400.
  auto png = ui::Bitmap::fromPNG(testing::ReadFile(dir + "/screenshot.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width(), 900);
  EXPECT_EQ(png->height(), 400);

  // Closed to other users.
  EXPECT_EQ(modeOf(t.app->dataDir + "/reports"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/report.json"), 0600u);
  EXPECT_EQ(modeOf(dir + "/screenshot.png"), 0600u);
}

TEST(Reports, OnlyARecentRecognitionOfAScreenshotCaptureIsAttached) {
  struct Case {
    const char* name;
    std::string method;
    std::chrono::seconds age;
    bool attached;
  };
  // A UIA capture is not attached even at age 0. For OCR, 120 s still counts while 121 s does not,
  // so the limit includes 120 s.
  for (const Case& c : {Case{"accessibility capture", "UIA", std::chrono::seconds(0), false},
                        Case{"screenshot 120 s old", "OCR", std::chrono::seconds(120), true},
                        Case{"screenshot 121 s old", "OCR", std::chrono::seconds(121), false}}) {
    SCOPED_TRACE(c.name);
    ReportShell t;
    t.ocrLookup();
    // Only the method changes after the lookup, so the UIA case differs from the attached ones in
    // nothing else.
    t.popup().capture.Method = c.method;
    t.clock.Advance(c.age);
    ASSERT_TRUE(saveReport(*t.app));
    const std::string dir = t.folder();
    const ojson r = ojson::parse(testing::ReadFile(dir + "/report.json"));
    EXPECT_EQ(r.contains("ocr"), c.attached);
    EXPECT_EQ(fs::exists(dir + "/screenshot.png"), c.attached);
    // A word-mode popup without a translation.
    EXPECT_EQ(r["mode"], "单词");
    // Popup fields left empty produce no key at all rather than empty values.
    for (const char* k : {"dict", "explain", "source", "result", "provider"})
      EXPECT_FALSE(r.contains(k)) << k;
  }
}

// The last recognition is attached only when the popup's capture came from it.
TEST(Reports, ARecognitionOfAnotherCaptureIsNotAttached) {
  struct Case {
    const char* name;
    double x, y;        // where the later recognition was made
    const char* token;  // what it picked
    bool attached;
  };
  // Both the cursor and the token must match the popup's capture: the same token read at another
  // point, or another token at the same point, is not attached.
  for (const Case& c : {Case{"the same word read again", 500, 300, "lantern", true},
                        Case{"the same word elsewhere", 1500, 900, "lantern", false},
                        Case{"another word at the place", 500, 300, "paper", false}}) {
    SCOPED_TRACE(c.name);
    ReportShell t;
    t.ocrLookup();
    // Replaces the fake's only line so that a read at (500, 300) now picks "paper", while the
    // popup still holds the earlier "lantern" capture.
    if (std::string(c.token) == "paper") t.fake.engine->lines = {{"a paper lantern", 300, 30, 36}};
    auto later = t.app->ocr->CaptureOCR(c.x, c.y);
    ASSERT_TRUE(later);
    // Confirms the fake picked what the case expects, so a failure here points at the setup rather
    // than at the report.
    ASSERT_EQ(later->Token, c.token);
    ASSERT_TRUE(saveReport(*t.app));
    const std::string dir = t.folder();
    const ojson r = ojson::parse(testing::ReadFile(dir + "/report.json"));
    EXPECT_EQ(r.contains("ocr"), c.attached);
    EXPECT_EQ(fs::exists(dir + "/screenshot.png"), c.attached);
  }
}

// Two reports in one second share a folder; the second, of an accessibility capture, leaves
// no picture of the first beside its report.
TEST(Reports, ASecondReportInTheSameSecondKeepsNoScreenshotOfTheFirst) {
  // Folder names resolve to the second, so two quick saves usually share one folder. When the
  // second save lands in the next second, the attempt is redone with a fresh shell, up to three
  // times.
  for (int attempt = 0; attempt < 3; attempt++) {
    ReportShell t;
    t.ocrLookup();
    auto first = saveReport(*t.app);
    ASSERT_TRUE(first);
    // The first save, of an OCR capture, writes the screenshot that the second save must not leave
    // behind.
    ASSERT_TRUE(fs::exists(*first + "/screenshot.png"));
    t.popup().capture.Method = "UIA";
    auto second = saveReport(*t.app);
    ASSERT_TRUE(second);
    if (*second != *first) continue;  // the second turned meanwhile
    EXPECT_FALSE(fs::exists(*second + "/screenshot.png"));
    EXPECT_FALSE(ojson::parse(testing::ReadFile(*second + "/report.json")).contains("ocr"));
    return;
  }
  // Reached only when all three pairs fell on either side of a second boundary.
  FAIL() << "no two reports within one second";
}

TEST(Reports, RecognitionWithoutLinesOrWithAnErrorIsWrittenAsItWas) {
  ReportShell t;
  // With no lines the recognition fails, so the popup's capture is never set from it. Method is
  // set to OCR by hand so the report still attaches the failed recognition.
  t.fake.engine->lines.clear();
  auto c = t.app->ocr->CaptureOCR(500, 300);
  ASSERT_FALSE(c);
  t.popup().capture.Method = "OCR";
  ASSERT_TRUE(saveReport(*t.app));
  const ojson ocr = ojson::parse(testing::ReadFile(t.folder() + "/report.json"))["ocr"];
  // The recognition is written as it stood: lines is null rather than an empty array, picked is
  // empty, and error holds the text CaptureOCR returned.
  EXPECT_TRUE(ocr["lines"].is_null());
  EXPECT_EQ(ocr["picked"], "");
  EXPECT_EQ(ocr["error"], c.error().Message());
}

TEST(Reports, TextIsMaskedAndMarkupEscaped) {
  ReportShell t;
  const std::string secret = "sk-proj_AbCdEfGhIjKlMnOp";
  // The secret appears both in a recognised line and in the sentence and source, so masking must
  // reach the capture, popup and ocr fields alike.
  t.fake.engine->lines = {{"key " + secret, 250, 30, 36}};
  t.ocrLookup();
  t.popup().capture.Sentence = "use " + secret + " <now> & then";
  t.popup().source = t.popup().capture.Sentence;
  ASSERT_TRUE(saveReport(*t.app));
  const std::string text = testing::ReadFile(t.folder() + "/report.json");
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(text.find('&'), std::string::npos);
  EXPECT_NE(text.find("\\u003cnow\\u003e \\u0026 then"), std::string::npos);
  const ojson r = ojson::parse(text);
  // Parsing undoes the escapes, so the stored sentence equals core::Redact of the original text.
  EXPECT_EQ(r["capture"]["Sentence"], core::Redact(t.popup().capture.Sentence));
  EXPECT_NE(r["ocr"]["lines"][0]["text"].get<std::string>().find(core::kRedactedMark), std::string::npos);
}

TEST(Reports, ModelNamesTheFormatAndItsModel) {
  struct Case {
    std::string format, want;
  };
  core::Settings s = core::DefaultSettings();
  s.Model = "claude-x";
  s.OpenAIModel = "gpt-y";
  // Each format names its own model field, and "system" has a fixed label in place of a model.
  for (const Case& c : {Case{"anthropic", "anthropic claude-x"}, Case{"openai", "openai gpt-y"},
                        Case{"system", "system 本机模型"}}) {
    s.APIFormat = c.format;
    EXPECT_EQ(reportModel(s), c.want);
  }
  // A model field holds whatever the user typed there, a key pasted by mistake too.
  s.APIFormat = "openai";
  s.OpenAIModel = "gpt-x?api_key=abc123";
  // Only the text after the parameter's equals sign is masked, while a value that looks wholly
  // like a key is replaced whole.
  EXPECT_EQ(reportModel(s), "openai gpt-x?api_key=[已打码]");
  s.OpenAIModel = "sk-proj_AbCdEfGhIjKlMnOpQrSt";
  EXPECT_EQ(reportModel(s), "openai [已打码]");
}

TEST(Reports, AFolderThatCannotBeMadeIsToldInThePopup) {
  ReportShell t;
  t.ocrLookup();
  // The data directory is created first so that a plain file can take the reports path, which
  // makes creating the folder fail.
  fs::create_directories(t.app->dataDir);
  std::ofstream(t.app->dataDir + "/reports") << "a file in the way";
  reportProblem(*t.app);
  // A failed save puts the failure prefix and its reason in the note and reveals nothing.
  EXPECT_TRUE(t.popup().reportNote.starts_with("没存下来：")) << t.popup().reportNote;
  EXPECT_TRUE(t.host->revealedFiles().empty());
}

TEST(Reports, TheTrayOpensThePrivateReportsFolder) {
  ReportShell t;
  openReportsFolder(*t.app);
  // Revealing the directory itself, seen through revealed rather than revealedFiles, also leaves
  // it with mode 0700.
  EXPECT_EQ(t.host->revealed(), std::vector<std::string>{reportsDir(*t.app)});
  EXPECT_EQ(modeOf(reportsDir(*t.app)), 0700u);
}

TEST(Reports, ThePopupsReportEntryIsWiredOnceTheRoadIsBuilt) {
  ReportShell t;
  // The popup has no report handler until wireReportEntry runs; calling the handler then saves one
  // folder and reveals it.
  EXPECT_FALSE(t.popup().onReport);
  wireReportEntry(*t.app);
  ASSERT_TRUE(t.popup().onReport);
  t.popup().onReport();
  EXPECT_FALSE(t.folder().empty());
  EXPECT_EQ(t.host->revealedFiles(), std::vector<std::string>{t.folder()});
}

}  // namespace
}  // namespace qs::app
