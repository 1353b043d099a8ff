#include "platform/capture/capture_decision.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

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

// A reader's answer that is its being told to stop.
template <class T>
bool canceled(const Result<T>& r) {
  return !r && r.error().Is(core::ErrorKind::Canceled);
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
  // The later taps of a multi-tap wait for the answer of a program that gave a word lately: a
  // reading of the whole sentence beside it would only slow it.
  if (!ocrFirst && ocrEnabled && (!wide || !answers(app.Pid))) return race(ctx, app.Pid, wide, x, y);
  if (!ocrFirst) {
    auto ax = r_.Accessibility(ctx, x, y);
    heard(app.Pid, ax);
    if (good(ax)) return OCRCaptureResult{*ax, nullptr};
    if (canceled(ax)) return std::unexpected(ax.error());
    axErr = ax ? ErrNoWord() : ax.error();
  }
  if (ocrEnabled) return r_.Recognition(ctx, wide, x, y);
  if (axErr) return std::unexpected(*axErr);
  return core::Fail("这个程序需要截图识别，但截图识别已关闭");
}

bool Capturer::answers(long pid) {
  std::lock_guard lock(s_->Mu);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(s_->Answered, [&](const auto& e) { return e.second <= now; });
  return pid > 0 && s_->Answered.contains(pid);
}

void Capturer::heard(long pid, const std::optional<Result<core::Capture>>& ax) {
  if (pid <= 0 || (ax && canceled(*ax))) return;
  std::lock_guard lock(s_->Mu);
  if (ax && good(*ax))
    s_->Answered[pid] = std::chrono::steady_clock::now() + kAnsweredFor;
  else
    s_->Answered.erase(pid);
}

Result<OCRCaptureResult> Capturer::race(const core::ContextPtr& ctx, long pid, bool wide, double x,
                                        double y) {
  // Shared with the readers' threads, which may end after the answer was given.
  struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<core::Capture>> ax;
    std::optional<Result<OCRCaptureResult>> ocr;
  };
  auto a = std::make_shared<Answers>();
  auto [axCtx, stopAx] = core::Context::WithCancel(ctx);
  auto [ocrCtx, stopOCR] = core::Context::WithCancel(ctx);
  // The threads hold their own readers: this capturer may be moved while they run.
  s_->Threads.Run([a, read = r_.Accessibility, axCtx = axCtx, x, y] {
    auto r = read(axCtx, x, y);
    std::lock_guard lock(a->mu);
    a->ax = std::move(r);
    a->cv.notify_all();
  });
  const auto graceEnds = std::chrono::steady_clock::now() + (answers(pid) ? grace_ : unknownGrace_);
  bool reading = false;
  std::unique_lock lock(a->mu);
  for (;;) {
    if (a->ax && good(*a->ax)) break;
    // Stopped through the capture's own context: the reading beside it stops too.
    if (a->ax && canceled(*a->ax)) break;
    if (!reading && (a->ax || std::chrono::steady_clock::now() >= graceEnds)) {
      reading = true;
      s_->Threads.Run([a, read = r_.Recognition, ocrCtx = ocrCtx, wide, x, y] {
        auto r = read(ocrCtx, wide, x, y);
        std::lock_guard lock(a->mu);
        a->ocr = std::move(r);
        a->cv.notify_all();
      });
    }
    if (a->ocr && (*a->ocr || a->ax)) break;
    if (reading)
      a->cv.wait(lock);
    else
      a->cv.wait_until(lock, graceEnds);
  }
  std::optional<Result<core::Capture>> ax = std::move(a->ax);
  std::optional<Result<OCRCaptureResult>> ocr = std::move(a->ocr);
  lock.unlock();
  heard(pid, ax);
  if (ax && good(*ax)) {
    stopOCR();
    return OCRCaptureResult{**ax, nullptr};
  }
  if (ocr && *ocr) {
    stopAx();
    return std::move(*ocr);
  }
  if (ctx->Done() || !ocr || canceled(*ocr)) {
    stopOCR();
    if (ax && canceled(*ax)) return std::unexpected((*ax).error());
    return core::Fail(ErrSuperseded());
  }
  const core::Error axErr = *ax ? ErrNoWord() : (*ax).error();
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
