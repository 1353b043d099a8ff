// The one entry that reads the text at the pointer: from the accessibility tree when the program
// exposes text, else from a recognised screenshot, straight to the screenshot for terminals that
// expose none. The readers are injected so the decision runs without a display.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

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

struct CaptureReaders {
  // The program whose window is under the point (DIP): the one whose word is read.
  std::function<AppNames(double x, double y)> AppAt;
  std::function<Result<Capture>(double x, double y)> Accessibility;
  std::function<Result<OCRCaptureResult>(bool wide, double x, double y)> Recognition;
};

// The text at the pointer as the event loop asks for it: Capturer on the desktop, a fake in
// tests. Called on a capture's own thread.
class PointerCapture {
 public:
  virtual ~PointerCapture() = default;
  // Position in DIP. On success the capture has AppName and Lang set; so has the refinement's.
  virtual Result<OCRCaptureResult> Capture(bool ocrEnabled, bool wide, double x, double y) = 0;
};

class Capturer final : public PointerCapture {
 public:
  explicit Capturer(CaptureReaders readers) : r_(std::move(readers)) {}
  Result<OCRCaptureResult> Capture(bool ocrEnabled, bool wide, double x, double y) override;

 private:
  Result<OCRCaptureResult> decide(const AppNames& app, bool ocrEnabled, bool wide, double x, double y);
  CaptureReaders r_;
};

// Lang from the token with the sentence and line as context.
void SetLang(core::Capture& c);

}  // namespace qs::platform
