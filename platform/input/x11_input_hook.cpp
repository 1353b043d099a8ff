#include "platform/input/x11_input_hook.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/log.h"
#include "platform/input/grab_plan.h"
#include "platform/input/trigger_machine.h"
#include "platform/input/x11_key_map.h"
#include "platform/screen/screen.h"
#include "platform/x11_connection.h"

// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace qs::platform {

namespace {

constexpr int kGrabTries = 10;

// X button numbers: 1 left, 2 middle, 3 right, 4-7 wheel, 8 back, 9 forward.
int XButtonOf(uint16_t button) {
  switch (button) {
    case kButtonMiddle:
      return 2;
    case kButtonBack:
      return 8;
    case kButtonForward:
      return 9;
    default:
      return 0;
  }
}

uint16_t HotkeyButtonOf(int xbutton) {
  switch (xbutton) {
    case 2:
      return kButtonMiddle;
    case 8:
      return kButtonBack;
    case 9:
      return kButtonForward;
    default:
      return 0;
  }
}

// One connection's hook: everything here runs on the hook thread.
class Session {
 public:
  Session(Display* dpy, int xiOpcode, HookState& state, ScreenSource& screen)
      : dpy_(dpy), xi_(xiOpcode), state_(state), screen_(screen), machine_(state) {
    root_ = DefaultRootWindow(dpy_);
    ReadKeyMap(dpy_, &keys_);
    masks_ = ReadModifierMasks(dpy_);
  }

  ~Session() { Ungrab(); }

  bool SelectRaw(bool motion) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    if (motion) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    return TrapXErrors(dpy_, [&] { XISelectEvents(dpy_, root_, &mask, 1); }) == 0;
  }

  void Apply(bool force) {
    HookFlags f{state_.Paused(), state_.Recorder() != nullptr, state_.Selecting(), state_.PopupVisible()};
    GrabPlan plan = PlanGrabs(state_.GetHotkeys(), f);
    if (!force && havePlan_ && plan == plan_) {
      if (plan.Keyboard && !keyboardGrabbed_) GrabKeyboard(1);
      return;
    }
    Ungrab();
    grabReported_ = false;
    plan_ = plan;
    havePlan_ = true;
    unsigned locks[] = {0, LockMask, masks_.NumLock, LockMask | masks_.NumLock};
    for (const KeyGrab& g : plan.Keys) {
      for (uint8_t kc : keys_.KeycodesOf(g.Vk)) {
        int err = TrapXErrors(dpy_, [&] {
          if (g.AllModifiers) {
            XGrabKey(dpy_, kc, AnyModifier, root_, False, GrabModeAsync, GrabModeAsync);
          } else {
            for (unsigned l : locks)
              XGrabKey(dpy_, kc, XMaskOfBits(masks_, g.Modifiers) | l, root_, False, GrabModeAsync,
                       GrabModeAsync);
          }
        });
        if (err) core::Warn("注册快捷键失败（键 {}）：已被其他程序占用", g.Vk);
      }
    }
    for (const ButtonGrab& g : plan.Buttons) {
      int xb = XButtonOf(g.Button);
      if (!xb) continue;
      int err = TrapXErrors(dpy_, [&] {
        unsigned events = ButtonPressMask | ButtonReleaseMask;
        if (g.AllModifiers) {
          XGrabButton(dpy_, xb, AnyModifier, root_, False, events, GrabModeAsync, GrabModeAsync, None, None);
        } else {
          for (unsigned l : locks)
            XGrabButton(dpy_, xb, XMaskOfBits(masks_, g.Modifiers) | l, root_, False, events, GrabModeAsync,
                        GrabModeAsync, None, None);
        }
      });
      if (err) core::Warn("注册鼠标快捷键失败（按键 {}）：已被其他程序占用", g.Button);
    }
    if (plan.Keyboard) GrabKeyboard(kGrabTries);
    if (plan.Motion != motion_) {
      SelectRaw(plan.Motion);
      motion_ = plan.Motion;
    }
    XSync(dpy_, False);
  }

  void OnMappingChanged(XEvent* ev) {
    XRefreshKeyboardMapping(&ev->xmapping);
    ReadKeyMap(dpy_, &keys_);
    masks_ = ReadModifierMasks(dpy_);
    Apply(true);
  }

  void OnRaw(const XIRawEvent* ev) {
    // Only the physical (slave) devices: a master's raw events stop reaching the client that
    // grabs it, and every event arrives once from each.
    if (ev->deviceid != ev->sourceid) return;
    ServerTime t = ServerTime(ev->time);
    PosFn pos = [this] { return Pointer(); };
    switch (ev->evtype) {
      case XI_RawKeyPress: {
        uint16_t vk = keys_.VkOf(uint8_t(ev->detail));
        if (machine_.AnyHeld()) Resync();
        machine_.KeyDown(vk, t, pos);
        if (plan_.Keyboard && !keyboardGrabbed_) GrabKeyboard(1);
        break;
      }
      case XI_RawKeyRelease:
        machine_.KeyUp(keys_.VkOf(uint8_t(ev->detail)), t, pos);
        break;
      case XI_RawButtonPress:
        if (ev->detail == 1 || ev->detail == 3) {
          machine_.Press(Pointer());
        } else if (ev->detail == 4 || ev->detail == 5) {
          if (state_.PopupVisible()) machine_.Move(Pointer());
        } else if (uint16_t b = HotkeyButtonOf(ev->detail)) {
          machine_.ButtonDown(b, t, Pointer());
        }
        break;
      case XI_RawButtonRelease:
        if (uint16_t b = HotkeyButtonOf(ev->detail)) machine_.ButtonUp(b);
        break;
      case XI_RawMotion:
        if (state_.PopupVisible()) machine_.Move(Pointer());
        break;
    }
  }

  int XiOpcode() const { return xi_; }

 private:
  Pos Pointer() {
    Window r, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    if (!XQueryPointer(dpy_, root_, &r, &child, &rx, &ry, &wx, &wy, &mask)) rx = ry = 0;
    Pos p;
    PxToDIP(screen_.Layout(), rx, ry, &p.X, &p.Y);
    return p;
  }

  // The keymap answer matches what we have processed only when no event is waiting behind it.
  void Resync() {
    char keys[32];
    XQueryKeymap(dpy_, keys);
    if (XEventsQueued(dpy_, QueuedAlready) != 0) return;
    machine_.Resync([&](uint16_t vk) { return VkDownInKeymap(keys_, keys, vk); });
  }

  // Another program may hold the keyboard for a moment (an open menu, a key the window manager
  // handles), so the first grab of a recording is tried a few times. A failure is logged and
  // told to the recorder once per recording: it would otherwise wait for keys that never come.
  void GrabKeyboard(int tries) {
    int r = GrabSuccess;
    for (int i = 0; i < tries; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      r = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      if (r == GrabSuccess) break;
    }
    keyboardGrabbed_ = r == GrabSuccess;
    if (keyboardGrabbed_ || grabReported_) return;
    grabReported_ = true;
    core::Warn("接管键盘失败：{}", r == AlreadyGrabbed ? "键盘已被其他程序占用" : "X 服务器拒绝了请求");
    if (auto q = state_.Recorder()) q->TrySend(Recorded{.Kind = RecordGrabFailed});
  }

  void Ungrab() {
    XUngrabKey(dpy_, AnyKey, AnyModifier, root_);
    XUngrabButton(dpy_, AnyButton, AnyModifier, root_);
    if (keyboardGrabbed_) XUngrabKeyboard(dpy_, CurrentTime);
    keyboardGrabbed_ = false;
  }

  Display* dpy_;
  int xi_;
  HookState& state_;
  ScreenSource& screen_;
  TriggerMachine machine_;
  Window root_;
  KeyMap keys_;
  X11ModifierMasks masks_;
  GrabPlan plan_;
  bool havePlan_ = false;
  bool motion_ = false;
  bool keyboardGrabbed_ = false;
  bool grabReported_ = false;
};

}  // namespace

X11InputHook::X11InputHook(HookState& state, std::shared_ptr<ScreenSource> screen)
    : state_(state), screen_(std::move(screen)) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_.SetOnChange([this] { Wake(); });
}

X11InputHook::~X11InputHook() {
  state_.SetOnChange(nullptr);
  stop_.store(true);
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void X11InputHook::Wake() {
  {
    std::lock_guard lock(mu_);
    requested_++;
  }
  uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

bool X11InputHook::Start() {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return started_; });
  return installed_.load();
}

bool X11InputHook::Sync(std::chrono::milliseconds limit) {
  uint64_t target;
  {
    std::lock_guard lock(mu_);
    target = ++requested_;
  }
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return applied_ >= target || !installed_.load(); }) &&
         installed_.load();
}

void X11InputHook::Run() {
  auto started = [this] {
    std::lock_guard lock(mu_);
    started_ = true;
    cv_.notify_all();
  };
  Display* dpy = OpenOwnDisplay();
  if (!dpy) {
    core::Warn("安装键盘钩子失败：{}", "无法连接 X 显示服务器");
    started();
    return;
  }
  int opcode = 0, ev, err, major = 2, minor = 2;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err) ||
      XIQueryVersion(dpy, &major, &minor) != Success || major * 100 + minor < 202) {
    core::Warn("安装键盘钩子失败：{}", "X 服务器不支持 XInput 2.2");
    CloseOwnDisplay(dpy);
    started();
    return;
  }
  {
    Session s(dpy, opcode, state_, *screen_);
    if (!s.SelectRaw(false)) {
      core::Warn("安装键盘钩子失败：{}", "无法监听原始输入事件");
    } else {
      s.Apply(true);
      installed_.store(true);
      core::Log("全局键盘监听已启动");
      started();
      int xfd = ConnectionNumber(dpy);
      while (!stop_.load()) {
        uint64_t seen;
        {
          std::lock_guard lock(mu_);
          seen = requested_;
        }
        uint64_t drained;
        if (read(wakeFd_, &drained, sizeof drained) > 0 || seen != applied_) {
          s.Apply(false);
          std::lock_guard lock(mu_);
          applied_ = seen;
          cv_.notify_all();
        }
        while (XPending(dpy)) {
          XEvent e;
          XNextEvent(dpy, &e);
          if (e.type == MappingNotify) {
            s.OnMappingChanged(&e);
          } else if (e.type == GenericEvent && e.xcookie.extension == s.XiOpcode() &&
                     XGetEventData(dpy, &e.xcookie)) {
            s.OnRaw(static_cast<const XIRawEvent*>(e.xcookie.data));
            XFreeEventData(dpy, &e.xcookie);
          }
        }
        if (stop_.load()) break;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, -1);
      }
    }
  }
  installed_.store(false);
  CloseOwnDisplay(dpy);
  started();
}

}  // namespace qs::platform
