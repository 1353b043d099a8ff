#include "platform/testing/xtest_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace qs::platform::testing {

XTestDriver::XTestDriver() {
  dpy_ = XOpenDisplay(nullptr);
  int ev, err, major, minor;
  if (dpy_ && !XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }
}

XTestDriver::~XTestDriver() {
  if (dpy_) XCloseDisplay(dpy_);
}

uint8_t XTestDriver::Keycode(unsigned long keysym) const {
  return uint8_t(XKeysymToKeycode(dpy_, keysym));
}

void XTestDriver::KeyDown(uint8_t keycode) {
  XTestFakeKeyEvent(dpy_, keycode, True, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::KeyUp(uint8_t keycode) {
  XTestFakeKeyEvent(dpy_, keycode, False, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::Tap(uint8_t keycode, std::chrono::milliseconds hold) {
  KeyDown(keycode);
  Sleep(hold);
  KeyUp(keycode);
}

void XTestDriver::ButtonDown(unsigned button) {
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::ButtonUp(unsigned button) {
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::MoveTo(int x, int y) {
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::Sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace qs::platform::testing
