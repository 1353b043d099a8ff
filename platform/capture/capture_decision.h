// The one entry that reads the text at the pointer: from the accessibility tree when the program
// exposes text, else from a recognised screenshot, straight to the screenshot for terminals that
// expose none. The readers are injected so the decision runs without a display.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/text/capture.h"
#include "platform/capture/app_names.h"
#include "platform/capture/ocr_capture.h"

namespace qs::platform {

// Lower-case executable names whose text is always read from a screenshot.
inline constexpr std::array<std::string_view, 3> OCRFirstApps = {"alacritty", "wezterm-gui", "kitty"};

// Lower-case executable names of terminals: Ctrl+C there interrupts the running program, so a
// synthetic copy or paste uses Ctrl+Shift+C or Ctrl+Shift+V. The screenshot-first ones are
// terminals too.
inline constexpr std::array<std::string_view, 7> kTerminalApps = {
    "gnome-terminal-server", "konsole",   "xfce4-terminal", "tilix", "terminator",
    "mate-terminal",         "lxterminal"};
bool IsTerminalApp(std::string_view lower);

// The readers a capture runs: each stops and fails with kind Canceled once its context is done.
// Accessibility may run on a thread of the capture's own, beside the recognition.
struct CaptureReaders {
  // The program whose window is under the point (DIP): the one whose word is read.
  std::function<AppNames(double x, double y)> AppAt;
  std::function<Result<Capture>(const core::ContextPtr& ctx, double x, double y)> Accessibility;
  std::function<Result<OCRCaptureResult>(const core::ContextPtr& ctx, bool wide, double x, double y)>
      Recognition;
};

// How long the accessibility tree has to answer alone before the screen is read beside it: a
// program that does not answer (a frozen one, a point query that is never answered) costs no
// more than this.
inline constexpr std::chrono::milliseconds kAccessibilityGrace{150};

// The text at the pointer as the event loop asks for it: Capturer on the desktop, a fake in
// tests. Called on a capture's own thread; once ctx is done the capture fails as superseded
// (kind Canceled).
class PointerCapture {
 public:
  virtual ~PointerCapture() = default;
  // Position in DIP. On success the capture has AppName and Lang set; so has the refinement's.
  virtual Result<OCRCaptureResult> Capture(const core::ContextPtr& ctx, bool ocrEnabled, bool wide, double x,
                                           double y) = 0;
};

class Capturer final : public PointerCapture {
 public:
  explicit Capturer(CaptureReaders readers, std::chrono::milliseconds grace = kAccessibilityGrace)
      : r_(std::move(readers)), grace_(grace) {}
  // The accessibility tree answers first; for a single tap, when it has not answered within the
  // grace the recognition starts beside it and the first good answer is taken, the other reader
  // told to stop.
  Result<OCRCaptureResult> Capture(const core::ContextPtr& ctx, bool ocrEnabled, bool wide, double x,
                                   double y) override;

 private:
  Result<OCRCaptureResult> decide(const core::ContextPtr& ctx, const AppNames& app, bool ocrEnabled,
                                  bool wide, double x, double y);
  // The accessibility read with the recognition started beside it once the grace has passed.
  Result<OCRCaptureResult> race(const core::ContextPtr& ctx, bool wide, double x, double y);
  CaptureReaders r_;
  std::chrono::milliseconds grace_;
};

// Lang from the token with the sentence and line as context.
void SetLang(core::Capture& c);

}  // namespace qs::platform
