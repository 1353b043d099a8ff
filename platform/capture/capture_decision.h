// The one entry that reads the text at the pointer: from the accessibility tree when the program
// exposes text, else from a recognised screenshot, straight to the screenshot for terminals that
// expose none. The readers are injected so the decision runs without a display.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/base/late_threads.h"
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

// How long the accessibility tree of a program that answered lately has to answer alone before
// the screen is read beside it. A program not known to answer gets none: its screen is read at
// once beside the accessibility read, so a program that never answers costs nothing.
inline constexpr std::chrono::milliseconds kAccessibilityGrace{150};
// How long a program that gave a word is taken to answer.
inline constexpr std::chrono::minutes kAnsweredFor{10};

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
  // grace: a program's that gave a word lately; unknownGrace: any other's.
  explicit Capturer(CaptureReaders readers, std::chrono::milliseconds grace = kAccessibilityGrace,
                    std::chrono::milliseconds unknownGrace = {})
      : r_(std::move(readers)), grace_(grace), unknownGrace_(unknownGrace), s_(std::make_unique<Shared>()) {}
  // The accessibility tree answers first; for a single tap, and for a multi-tap over a program
  // not known to answer, when it has not answered within the grace the recognition starts beside
  // it and the first good answer is taken the moment it comes, the other reader told to stop.
  Result<OCRCaptureResult> Capture(const core::ContextPtr& ctx, bool ocrEnabled, bool wide, double x,
                                   double y) override;

 private:
  Result<OCRCaptureResult> decide(const core::ContextPtr& ctx, const AppNames& app, bool ocrEnabled,
                                  bool wide, double x, double y);
  // The accessibility read with the recognition started beside it once the program's grace has
  // passed.
  Result<OCRCaptureResult> race(const core::ContextPtr& ctx, long pid, bool wide, double x, double y);
  // Whether the program gave a word lately; what its accessibility read gave now (nothing: no
  // answer yet), remembered.
  bool answers(long pid);
  void heard(long pid, const std::optional<Result<core::Capture>>& ax);

  struct Shared {
    std::mutex Mu;
    std::map<long, std::chrono::steady_clock::time_point> Answered;  // until when each is taken to answer
    core::LateThreads Threads;  // readers whose answer may come after it was given up
  };
  CaptureReaders r_;
  std::chrono::milliseconds grace_, unknownGrace_;
  std::unique_ptr<Shared> s_;
};

// Lang from the token with the sentence and line as context.
void SetLang(core::Capture& c);

}  // namespace qs::platform
