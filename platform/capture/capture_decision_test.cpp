#include "platform/capture/capture_decision.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/capture/superseded.h"
#include "platform/text/word_picking.h"

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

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

  // Readers that answer at once always answer within the grace.
  Capturer Make() {
    return Capturer({[this](double, double) { return app; },
                     [this](const core::ContextPtr&, double, double) {
                       ++axCalls;
                       return ax;
                     },
                     [this](const core::ContextPtr&, bool wide, double, double) {
                       ++ocrCalls;
                       lastWide = wide;
                       return ocr;
                     }},
                    std::chrono::seconds(10), std::chrono::seconds(10));
  }
};

// An accessibility read given up because a later tap replaced the capture is not followed by a
// recognition that nobody waits for.
TEST(CaptureDecision, AReplacedCaptureSkipsRecognition) {
  Fakes f;
  f.ax = core::Fail(ErrSuperseded());
  auto r = f.Make().Capture(core::Context::Background(), true, false, 0, 0);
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
    auto r = f.Make().Capture(core::Context::Background(), c.ocrEnabled, false, 10, 20);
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
  auto r = f.Make().Capture(core::Context::Background(), true, true, 0, 0);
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
  auto ok = f.Make().Capture(core::Context::Background(), true, false, 0, 0);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->Refinement);
}

// Long enough for a reader that answers at once, on a busy machine too.
constexpr auto kGrace = 50ms;

// Readers that take their time: each answers after its delay unless its context is done first
// (then it fails as superseded), as the real ones stop once told.
struct SlowReaders {
  // Atomic: a reader told to stop may still be starting when the next capture is set up.
  std::atomic<std::chrono::milliseconds> axAfter{0ms}, ocrAfter{0ms};
  long pid = 0;
  bool axHears = true;   // the accessibility read stops once told
  bool ocrHears = true;  // so does the reading
  Result<Capture> ax = Cap("hello", "UIA");
  Result<Capture> ocr = Cap("world", "OCR");
  std::atomic<int> ocrCalls{0};
  std::atomic<int> wideCalls{0};
  std::atomic<bool> axStopped{false}, ocrStopped{false};

  Capturer Make(std::chrono::milliseconds grace = kGrace, std::chrono::milliseconds unknownGrace = kGrace) {
    return Capturer(
        {[this](double, double) {
           return AppNames{"Mousepad", "mousepad", pid};
         },
         [this](const core::ContextPtr& ctx, double, double) -> Result<Capture> {
           if (axHears ? ctx->WaitFor(axAfter.load())
                       : (std::this_thread::sleep_for(axAfter.load()), false)) {
             axStopped = true;
             return core::Fail(ErrSuperseded());
           }
           return ax;
         },
         [this](const core::ContextPtr& ctx, bool wide, double, double) -> Result<OCRCaptureResult> {
           ++ocrCalls;
           if (wide) ++wideCalls;
           if (ocrHears ? ctx->WaitFor(ocrAfter.load())
                        : (std::this_thread::sleep_for(ocrAfter.load()), false)) {
             ocrStopped = true;
             return core::Fail(ErrSuperseded());
           }
           if (!ocr) return core::Fail(ocr.error());
           // The refinement reads on under the capture's context.
           return OCRCaptureResult{*ocr, [ctx, c = *ocr] {
                                     Refined r;
                                     r.C = c;
                                     if (ctx->Done()) r.Err = ErrSuperseded();
                                     return r;
                                   }};
         }},
        grace, unknownGrace);
  }
};

// The accessibility tree has the grace to answer alone; after it the screen is read beside it and
// the first good answer is taken, the other reader told to stop. A program that never answers
// costs the lookup the grace only, not the calls' own limits.
TEST(CaptureDecision, TheScreenIsReadBesideAnAccessibilityTreeThatDoesNotAnswer) {
  struct Case {
    const char* name;
    std::chrono::milliseconds axAfter, ocrAfter;
    bool axHears;
    Result<Capture> ax, ocr;
    std::string wantMethod, wantErr;
    int wantOCR;
    bool wantAxStopped, wantOCRStopped;
  };
  auto axFail = core::Fail("光标不在文字上");
  auto ocrFail = core::Fail("截图里没有文字");
  const std::vector<Case> cases = {
      {"never answers: the reading", 3s, 0ms, true, Cap("hello", "UIA"), Cap("world", "OCR"), "OCR", "", 1,
       true, false},
      {"answers in the grace: no reading", 0ms, 0ms, true, Cap("hello", "UIA"), Cap("world", "OCR"), "UIA",
       "", 0, false, false},
      {"answers while the screen is read", 150ms, 3s, true, Cap("hello", "UIA"), Cap("world", "OCR"), "UIA",
       "", 1, false, true},
      {"the reading fails first", 150ms, 0ms, true, Cap("hello", "UIA"), ocrFail, "UIA", "", 1, false, false},
      {"both fail", 150ms, 0ms, true, axFail, ocrFail, "", "AT-SPI：光标不在文字上；OCR：截图里没有文字", 1,
       false, false},
      {"a word without a letter, then the reading", 150ms, 200ms, true, Cap("2024", "UIA"),
       Cap("world", "OCR"), "OCR", "", 1, false, false},
      // Its good answer comes after the reading was taken: the reading's refinement goes on.
      {"a late answer after the reading", 150ms, 0ms, false, Cap("hello", "UIA"), Cap("world", "OCR"), "OCR",
       "", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowReaders f;
    f.axAfter = c.axAfter, f.ocrAfter = c.ocrAfter, f.axHears = c.axHears, f.ax = c.ax, f.ocr = c.ocr;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = f.Make().Capture(core::Context::Background(), true, false, 10, 20);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(f.ocrCalls, c.wantOCR);
    EXPECT_EQ(f.axStopped, c.wantAxStopped);
    EXPECT_EQ(f.ocrStopped, c.wantOCRStopped);
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->C.Method, c.wantMethod);
    EXPECT_EQ(r->C.AppName, "Mousepad");
    if (r->Refinement) {
      Refined more = r->Refinement();
      EXPECT_FALSE(more.Err) << more.Err->Message();
    }
  }
}

// A good accessibility answer is taken the moment it comes, not once the reading beside it has
// got to where it stops.
TEST(CaptureDecision, AGoodAccessibilityAnswerDoesNotWaitForTheReadingBesideIt) {
  SlowReaders f;
  f.axAfter = 150ms, f.ocrAfter = 700ms, f.ocrHears = false;
  Capturer capturer = f.Make();
  const auto t0 = std::chrono::steady_clock::now();
  auto r = capturer.Capture(core::Context::Background(), true, false, 10, 20);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Method, "UIA");
  EXPECT_EQ(f.ocrCalls, 1);
}

// A program not known to answer has its screen read at once beside the accessibility read; one
// that gave a word lately has the grace first, until it leaves a lookup unanswered.
TEST(CaptureDecision, OnlyAProgramThatAnsweredLatelyHasTheGrace) {
  constexpr auto kKnownGrace = 300ms;
  SlowReaders f;
  f.pid = 4242;
  f.ocrAfter = 20ms;
  Capturer known = f.Make(kKnownGrace, 0ms);
  struct Step {
    const char* name;
    long pid;
    std::chrono::milliseconds axAfter;
    std::string wantMethod;
    std::chrono::milliseconds atLeast, below;
  };
  const std::vector<Step> steps = {
      {"unknown and silent: read at once", 4242, 3s, "OCR", 0ms, kKnownGrace - 100ms},
      {"unknown, answers", 4242, 60ms, "UIA", 0ms, 1s},
      {"answered lately, now silent: the grace first", 4242, 3s, "OCR", kKnownGrace, 2s},
      {"left a lookup unanswered: read at once again", 4242, 3s, "OCR", 0ms, kKnownGrace - 100ms},
      {"another program: read at once", 77, 3s, "OCR", 0ms, kKnownGrace - 100ms},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    f.pid = s.pid, f.axAfter = s.axAfter;
    // The accessibility answer within the grace must win over a reading that comes later.
    f.ocrAfter = s.wantMethod == "UIA" ? s.axAfter + 200ms : 20ms;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = known.Capture(core::Context::Background(), true, false, 10, 20);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->C.Method, s.wantMethod);
    EXPECT_GE(took, s.atLeast);
    EXPECT_LT(took, s.below);
  }
}

// The later taps of a multi-tap wait for the answer of a program that gave a word lately: a
// reading beside an answer on its way would only slow it. Over a program not known to answer
// the whole sentence is read beside it.
TEST(CaptureDecision, AMultiTapWaitsOnlyForAProgramThatAnswered) {
  SlowReaders f;
  f.pid = 31;
  Capturer capturer = f.Make(kGrace, 0ms);
  f.axAfter = 150ms, f.ocrAfter = 20ms;
  auto r = capturer.Capture(core::Context::Background(), true, true, 10, 20);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Method, "OCR");
  EXPECT_EQ(f.wideCalls, 1);
  // A single tap's word: the program is known to answer now.
  f.axAfter = 0ms, f.ocrAfter = 1s;
  ASSERT_TRUE(capturer.Capture(core::Context::Background(), true, false, 10, 20));
  f.axAfter = 150ms, f.ocrAfter = 20ms;
  r = capturer.Capture(core::Context::Background(), true, true, 10, 20);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Method, "UIA");
  EXPECT_EQ(f.wideCalls, 1);
}

// A later request cancels the capture: both readers stop, and it fails as superseded.
TEST(CaptureDecision, ACancelledCaptureStopsBothReaders) {
  SlowReaders f;
  f.axAfter = 3s, f.ocrAfter = 3s;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread later([c = cancel] {
    std::this_thread::sleep_for(60ms);
    c();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = f.Make().Capture(ctx, true, false, 10, 20);
  later.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::ErrorKind::Canceled));
  EXPECT_EQ(r.error().Message(), kErrSupersededText);
  EXPECT_TRUE(f.axStopped);
  EXPECT_TRUE(f.ocrStopped);
}

}  // namespace
}  // namespace qs::platform
