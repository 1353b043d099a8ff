#include "platform/capture/capture_decision.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "platform/text/word_picking.h"

namespace qs::platform {

namespace {

bool hasLetter(const std::string& s) {
  for (char32_t r : core::ToRunes(s))
    if (core::IsLetter(r)) return true;
  return false;
}

}  // namespace

bool IsTerminalApp(std::string_view lower) {
  return std::ranges::find(OCRFirstApps, lower) != OCRFirstApps.end() ||
         std::ranges::find(kTerminalApps, lower) != kTerminalApps.end();
}

void SetLang(core::Capture& c) {
  c.Lang = core::DetectLang(c.Token, c.Sentence + "\n" + c.Line);
}

Result<OCRCaptureResult> Capturer::decide(const AppNames& app, bool ocrEnabled, bool wide, double x,
                                          double y) {
  std::optional<core::Error> axErr;
  bool ocrFirst = std::ranges::find(OCRFirstApps, app.Lower) != OCRFirstApps.end();
  if (!ocrFirst) {
    auto ax = r_.Accessibility(x, y);
    if (ax && hasLetter(ax->Token)) {
      ax->AppName = app.Name;
      return OCRCaptureResult{*ax, nullptr};
    }
    // Replaced by a later request: no recognition either.
    if (!ax && ax.error().Message() == kErrSupersededText) return std::unexpected(ax.error());
    axErr = ax ? ErrNoWord() : ax.error();
  }
  if (ocrEnabled) {
    auto ocr = r_.Recognition(wide, x, y);
    if (ocr) {
      ocr->C.AppName = app.Name;
      return ocr;
    }
    if (!axErr) return std::unexpected(ocr.error());
    return core::Fail(fmt::format("AT-SPI：{}；OCR：{}", axErr->Message(), ocr.error().Message()));
  }
  if (axErr) return std::unexpected(*axErr);
  return core::Fail("这个程序需要截图识别，但截图识别已关闭");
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

Result<OCRCaptureResult> Capturer::Capture(bool ocrEnabled, bool wide, double x, double y) {
  AppNames app = r_.AppAt(x, y);
  auto res = decide(app, ocrEnabled, wide, x, y);
  if (!res) return res;
  res->C.AppName = app.Name;
  SetLang(res->C);
  if (res->Refinement) res->Refinement = named(std::move(res->Refinement), app.Name);
  if (res->Sentence) res->Sentence = named(std::move(res->Sentence), app.Name);
  return res;
}

}  // namespace qs::platform
