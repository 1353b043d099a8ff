/*
 * Holds one Xlib connection on which the XTest extension has been found, and fakes key, button and
 * pointer-motion input through it. Each fake event is followed by XSync, so the server has handled
 * it before the call returns, and Tap and Sleep add the test's own timing. ClipboardText asks the
 * CLIPBOARD owner for UTF8_STRING on a throwaway 1x1 window and polls for the answer. Apart from
 * Ok and Sleep, the methods use dpy_ without a null check, so Ok must hold before they are called.
 */
#include "platform/testing/xtest_driver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace qs::platform::testing {

XTestDriver::XTestDriver() {
  dpy_ = XOpenDisplay(nullptr);
  int ev, err, major, minor;
  // A server without XTest leaves the driver not Ok: the connection is closed and dpy_ reset, so
  // every other method needs only the Ok check.
  if (dpy_ && !XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }
}

std::string XTestDriver::ClipboardText(std::chrono::milliseconds limit) {
  Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  Atom clip = XInternAtom(dpy_, "CLIPBOARD", False), utf8 = XInternAtom(dpy_, "UTF8_STRING", False),
       prop = XInternAtom(dpy_, "QS_TEST_CLIP", False);
  // The owner writes the converted text into prop on w and then sends SelectionNotify. The flush
  // sends the request at once, because the loop below only reads what is already queued.
  XConvertSelection(dpy_, clip, utf8, prop, w, CurrentTime);
  XFlush(dpy_);
  std::string out;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    XEvent e;
    // Polling every 5 ms instead of blocking in XNextEvent lets the limit hold when no owner ever
    // answers.
    if (!XCheckTypedWindowEvent(dpy_, w, SelectionNotify, &e)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // property None means the conversion was refused or there is no owner. The length is counted
    // in 32-bit units, and delete=True removes the property as it is read.
    if (e.xselection.property != None &&
        XGetWindowProperty(dpy_, w, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    // Stops at the first SelectionNotify either way, so a refusal returns empty at once instead of
    // waiting out the limit.
    break;
  }
  XDestroyWindow(dpy_, w);
  return out;
}

XTestDriver::~XTestDriver() {
  if (dpy_) XCloseDisplay(dpy_);
}

uint8_t XTestDriver::Keycode(unsigned long keysym) const {
  return uint8_t(XKeysymToKeycode(dpy_, keysym));
}

void XTestDriver::KeyDown(uint8_t keycode) {
  XTestFakeKeyEvent(dpy_, keycode, True, CurrentTime);
  // XSync waits until the server has processed the event, so a following sleep (Tap's hold) starts
  // only after the press has reached it.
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
  // Screen -1 moves the pointer on whatever screen it is currently on.
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XSync(dpy_, False);
}

void XTestDriver::Sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace qs::platform::testing
