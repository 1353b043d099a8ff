#include "platform/capture/capture_decision.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "platform/capture/superseded.h"
#include "platform/text/word_picking.h"

namespace qs::platform {

namespace {

bool hasLetter(const std::string& s) {
  for (char32_t r : core::ToRunes(s))
    if (core::IsLetter(r)) return true;
  return false;
}

// An accessibility answer that is taken: a word with a letter in it.
bool good(const Result<Capture>& ax) {
  return ax && hasLetter(ax->Token);
}

}  // namespace

bool IsTerminalApp(std::string_view lower) {
  return std::ranges::find(OCRFirstApps, lower) != OCRFirstApps.end() ||
         std::ranges::find(kTerminalApps, lower) != kTerminalApps.end();
}

void SetLang(core::Capture& c) {
  c.Lang = core::DetectLang(c.Token, c.Sentence + "\n" + c.Line);
}

Result<OCRCaptureResult> Capturer::decide(const core::ContextPtr& ctx, const AppNames& app, bool ocrEnabled,
                                          bool wide, double x, double y) {
  std::optional<core::Error> axErr;
  bool ocrFirst = std::ranges::find(OCRFirstApps, app.Lower) != OCRFirstApps.end();
  // The later taps of a multi-tap find a silent program known by then: they wait for its answer.
  if (!ocrFirst && ocrEnabled && !wide) return race(ctx, wide, x, y);
  if (!ocrFirst) {
    auto ax = r_.Accessibility(ctx, x, y);
    if (good(ax)) return OCRCaptureResult{*ax, nullptr};
    if (!ax && ax.error().Is(core::ErrorKind::Canceled)) return std::unexpected(ax.error());
    axErr = ax ? ErrNoWord() : ax.error();
  }
  if (ocrEnabled) return r_.Recognition(ctx, wide, x, y);
  if (axErr) return std::unexpected(*axErr);
  return core::Fail("这个程序需要截图识别，但截图识别已关闭");
}

Result<OCRCaptureResult> Capturer::race(const core::ContextPtr& ctx, bool wide, double x, double y) {
  struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<core::Capture>> ax;
    bool taken = false;  // the recognition's answer was taken: nothing stops it any more
  } a;
  auto [axCtx, stopAx] = core::Context::WithCancel(ctx);
  auto [ocrCtx, stopOCR] = core::Context::WithCancel(ctx);
  std::thread reader([&a, this, axCtx = axCtx, stopOCR = stopOCR, x, y] {
    auto r = r_.Accessibility(axCtx, x, y);
    bool first;
    {
      std::lock_guard lock(a.mu);
      first = good(r) && !a.taken;
      a.ax = std::move(r);
    }
    a.cv.notify_all();
    // A good answer first: the recognition beside it stops between two lines.
    if (first) stopOCR();
  });
  std::unique_lock lock(a.mu);
  std::optional<Result<OCRCaptureResult>> ocr;
  if (!a.cv.wait_for(lock, grace_, [&] { return a.ax.has_value(); })) {
    lock.unlock();
    ocr = r_.Recognition(ocrCtx, wide, x, y);
    lock.lock();
    if (*ocr && !(a.ax && good(*a.ax))) {
      a.taken = true;
      lock.unlock();
      stopAx();
      reader.join();
      return std::move(*ocr);
    }
    a.cv.wait(lock, [&] { return a.ax.has_value(); });
  }
  Result<core::Capture> ax = std::move(*a.ax);
  lock.unlock();
  reader.join();
  if (good(ax)) return OCRCaptureResult{*ax, nullptr};
  if (ctx->Done() || (!ax && ax.error().Is(core::ErrorKind::Canceled))) {
    if (ax) return core::Fail(ErrSuperseded());
    return std::unexpected(ax.error());
  }
  const core::Error axErr = ax ? ErrNoWord() : ax.error();
  // Answered within the grace with no word: the screen is read after it, as alone.
  if (!ocr) ocr = r_.Recognition(ocrCtx, wide, x, y);
  if (*ocr) return std::move(*ocr);
  if ((*ocr).error().Is(core::ErrorKind::Canceled)) return std::move(*ocr);
  return core::Fail(fmt::format("AT-SPI：{}；OCR：{}", axErr.Message(), (*ocr).error().Message()));
}

namespace {

// A refinement whose captures (its own and those of the rest it hands on) get the program's name
// and a freshly detected language.
Refine named(Refine inner, std::string name) {
  return [inner = std::move(inner), name = std::move(name)] {
    Refined r = inner();
    r.C.AppName = name;
    SetLang(r.C);
    if (r.More) r.More = named(std::move(r.More), name);
    return r;
  };
}

}  // namespace

Result<OCRCaptureResult> Capturer::Capture(const core::ContextPtr& ctx, bool ocrEnabled, bool wide, double x,
                                           double y) {
  AppNames app = r_.AppAt(x, y);
  auto res = decide(ctx, app, ocrEnabled, wide, x, y);
  if (!res) return res;
  res->C.AppName = app.Name;
  SetLang(res->C);
  if (res->Refinement) res->Refinement = named(std::move(res->Refinement), app.Name);
  if (res->Sentence) res->Sentence = named(std::move(res->Sentence), app.Name);
  return res;
}

}  // namespace qs::platform
