#include "platform/input/x11_key_injector.h"

#include <mutex>
#include <thread>

#include "platform/input/key_map.h"
#include "platform/input/x11_key_map.h"
#include "platform/x11_connection.h"

// After our headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace qs::platform {

namespace {

class Injector : public KeyInjector {
 public:
  // Connected where it is first asked for (at start): see OpenOwnDisplay.
  Injector() {
    std::lock_guard lock(mu_);
    Connect();
  }

  core::Result<bool> KeysHeld() override {
    std::lock_guard lock(mu_);
    if (!Connect()) return core::Fail("无法连接 X 显示服务器");
    char keys[32];
    XQueryKeymap(dpy_, keys);
    for (char byte : keys)
      if (byte) return true;
    return false;
  }

  core::Status SendCtrlChord(uint16_t vk, bool shift) override {
    std::lock_guard lock(mu_);
    if (!Connect()) return core::Fail("无法连接 X 显示服务器");
    if (!xtest_) return core::Fail("X 服务器不支持 XTest");
    ReadKeyMap(dpy_, &map_);  // the layout may have changed since the last chord
    auto ctrl = map_.KeycodesOf(kVkLControl);
    auto key = map_.KeycodesOf(vk);
    auto shiftKey = map_.KeycodesOf(kVkLShift);
    if (ctrl.empty() || key.empty() || (shift && shiftKey.empty()))
      return core::Fail("键盘布局中没有所需的按键");
    XTestFakeKeyEvent(dpy_, ctrl[0], True, 0);
    if (shift) XTestFakeKeyEvent(dpy_, shiftKey[0], True, 0);
    XTestFakeKeyEvent(dpy_, key[0], True, 0);
    XTestFakeKeyEvent(dpy_, key[0], False, 0);
    if (shift) XTestFakeKeyEvent(dpy_, shiftKey[0], False, 0);
    XTestFakeKeyEvent(dpy_, ctrl[0], False, 0);
    XSync(dpy_, False);
    return {};
  }

 private:
  bool Connect() {
    if (dpy_) return true;
    dpy_ = OpenOwnDisplay();
    if (!dpy_) return false;
    int ev, err, major, minor;
    xtest_ = XTestQueryExtension(dpy_, &ev, &err, &major, &minor);
    ReadKeyMap(dpy_, &map_);
    return true;
  }

  std::mutex mu_;
  Display* dpy_ = nullptr;
  bool xtest_ = false;
  KeyMap map_;
};

}  // namespace

KeyInjector& X11KeyInjector() {
  static Injector* injector = new Injector();  // one connection for the process
  return *injector;
}

namespace {

void realSleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace

core::Status SendCopy(bool terminal) {
  return sendCtrl(X11KeyInjector(), kVkC, realSleep, terminal);
}
core::Status SendPaste(bool terminal) {
  return sendCtrl(X11KeyInjector(), kVkV, realSleep, terminal);
}

}  // namespace qs::platform
