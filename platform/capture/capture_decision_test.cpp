#include "platform/capture/capture_decision.h"

#include <gtest/gtest.h>

#include "platform/text/word_picking.h"

namespace qs::platform {
namespace {

Capture Cap(std::string token, std::string method) {
  Capture c;
  c.Token = token;
  c.Line = token;
  c.Sentence = token;
  c.Method = std::move(method);
  return c;
}

struct Fakes {
  AppNames app{"Firefox", "firefox"};
  Result<Capture> ax = Cap("hello", "UIA");
  Result<OCRCaptureResult> ocr = OCRCaptureResult{Cap("world", "OCR"), nullptr};
  int axCalls = 0, ocrCalls = 0;
  bool lastWide = false;

  Capturer Make() {
    return Capturer({[this](double, double) { return app; },
                     [this](double, double) {
                       ++axCalls;
                       return ax;
                     },
                     [this](bool wide, double, double) {
                       ++ocrCalls;
                       lastWide = wide;
                       return ocr;
                     }});
  }
};

// An accessibility read given up because a later tap replaced the capture is not followed by a
// recognition that nobody waits for.
TEST(CaptureDecision, AReplacedCaptureSkipsRecognition) {
  Fakes f;
  f.ax = core::Fail(kErrSupersededText);
  auto r = f.Make().Capture(true, false, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kErrSupersededText);
  EXPECT_EQ(f.ocrCalls, 0);
}

TEST(CaptureDecision, Table) {
  struct Case {
    const char* name;
    std::string lower;
    Result<Capture> ax;
    Result<OCRCaptureResult> ocr;
    bool ocrEnabled;
    std::string wantToken, wantMethod, wantErr;
    int wantAx, wantOCR;
  };
  auto ocrOk = OCRCaptureResult{Cap("world", "OCR"), nullptr};
  auto axFail = core::Fail("光标不在文字上");
  auto ocrFail = core::Fail("截图里没有文字");
  std::vector<Case> cases = {
      {"accessibility word", "firefox", Cap("hello", "UIA"), ocrOk, true, "hello", "UIA", "", 1, 0},
      {"no letter, ocr on", "firefox", Cap("2024", "UIA"), ocrOk, true, "world", "OCR", "", 1, 1},
      {"no letter, ocr off", "firefox", Cap("2024", "UIA"), ocrOk, false, "", "", kErrNoWordText, 1, 0},
      {"ax fails, ocr reads", "firefox", axFail, ocrOk, true, "world", "OCR", "", 1, 1},
      {"both fail", "firefox", axFail, ocrFail, true, "", "", "AT-SPI：光标不在文字上；OCR：截图里没有文字",
       1, 1},
      {"ax fails, ocr off", "firefox", axFail, ocrOk, false, "", "", "光标不在文字上", 1, 0},
      {"terminal, ocr reads", "kitty", Cap("hello", "UIA"), ocrOk, true, "world", "OCR", "", 0, 1},
      {"terminal, ocr fails", "alacritty", Cap("hello", "UIA"), ocrFail, true, "", "", "截图里没有文字", 0,
       1},
      {"terminal, ocr off", "wezterm-gui", Cap("hello", "UIA"), ocrOk, false, "", "",
       "这个程序需要截图识别，但截图识别已关闭", 0, 0},
      {"letter in a mixed token", "code", Cap("3D", "UIA"), ocrOk, true, "3D", "UIA", "", 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fakes f;
    f.app = {c.lower, c.lower};
    f.ax = c.ax;
    f.ocr = c.ocr;
    auto r = f.Make().Capture(c.ocrEnabled, false, 10, 20);
    EXPECT_EQ(f.axCalls, c.wantAx);
    EXPECT_EQ(f.ocrCalls, c.wantOCR);
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->C.Token, c.wantToken);
    EXPECT_EQ(r->C.Method, c.wantMethod);
    EXPECT_EQ(r->C.AppName, c.lower);
    EXPECT_EQ(r->C.Lang, "en");
  }
}

TEST(CaptureDecision, RefinementGetsAppNameAndFreshLang) {
  Fakes f;
  f.app = {"Kitty", "kitty"};
  OCRCaptureResult first{Cap("hello", "OCR"), [] {
                           Refined r;
                           r.C = Cap("世界", "OCR");
                           r.Err = core::Error("细读失败");
                           return r;
                         }};
  f.ocr = first;
  auto r = f.Make().Capture(true, true, 0, 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(f.lastWide);
  EXPECT_EQ(r->C.AppName, "Kitty");
  EXPECT_EQ(r->C.Lang, "en");
  ASSERT_TRUE(r->Refinement);
  Refined refined = r->Refinement();
  EXPECT_EQ(refined.C.AppName, "Kitty");
  EXPECT_EQ(refined.C.Lang.substr(0, 2), "zh");
  ASSERT_TRUE(refined.Err);
  EXPECT_EQ(refined.Err->Message(), "细读失败");
}

TEST(CaptureDecision, AccessibilityCaptureHasNoRefinement) {
  Fakes f;
  auto ok = f.Make().Capture(true, false, 0, 0);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->Refinement);
}

}  // namespace
}  // namespace qs::platform
