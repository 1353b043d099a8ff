// Drives the X server like a user for display tests: presses and releases by keycode with the
// timing the test chooses (xdotool presses Control_L before Control_R and repeats releases,
// which breaks modifier taps), and pastes the clipboard. Owns one connection; one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

using Display = struct _XDisplay;

namespace qs::platform::testing {

class XTestDriver {
 public:
  XTestDriver();
  ~XTestDriver();
  XTestDriver(const XTestDriver&) = delete;
  XTestDriver& operator=(const XTestDriver&) = delete;

  bool Ok() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }
  // The keycode of a keysym (XK_Control_R ...), 0 when the layout lacks it.
  uint8_t Keycode(unsigned long keysym) const;

  void KeyDown(uint8_t keycode);
  void KeyUp(uint8_t keycode);
  // Down, hold for `hold`, up.
  void Tap(uint8_t keycode, std::chrono::milliseconds hold = std::chrono::milliseconds(20));
  void ButtonDown(unsigned button);
  void ButtonUp(unsigned button);
  void MoveTo(int x, int y);
  void Sleep(std::chrono::milliseconds d);
  // The CLIPBOARD selection's text as a pasting program gets it (UTF8_STRING); empty when it
  // has no owner or no answer within the limit.
  std::string ClipboardText(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

 private:
  Display* dpy_ = nullptr;
};

}  // namespace qs::platform::testing
