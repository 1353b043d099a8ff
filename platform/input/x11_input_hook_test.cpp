// End-to-end checks of the hook thread on the test display, driven through XTest.
#include "platform/input/x11_input_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/input/key_map.h"
#include "platform/input/trigger_machine.h"
#include "platform/screen/x11_screen.h"
#include "platform/testing/xtest_driver.h"

// clang-format off
// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

const core::Hotkey kRctlTap{core::kHotkeyModifierTap, kVkRControl, false, 0};
const core::Hotkey kRegion{core::kHotkeyCombo, 83, false, 6};
const core::Hotkey kWrite{core::kHotkeyCombo, 87, false, 6};

// A plain window of our own that holds the focus and notes what reaches it.
class ProbeWindow {
 public:
  ProbeWindow() {
    dpy_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(dpy_, win_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask |
                     FocusChangeMask);
    XMapRaised(dpy_, win_);
    XEvent e;
    do XNextEvent(dpy_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~ProbeWindow() {
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }

  // Events of `type` up to and including the first whose detail is `until`.
  std::vector<unsigned> ReadUntil(int type, unsigned until, std::chrono::milliseconds limit = 3s) {
    std::vector<unsigned> seen;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != type) continue;
        unsigned d = type == KeyPress ? e.xkey.keycode : e.xbutton.button;
        seen.push_back(d);
        if (d == until) return seen;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the probe window never saw " << until;
    return seen;
  }

 private:
  Display* dpy_;
  Window win_;
};

class X11InputHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(drv.Ok());
    state.SetEvents(events);
    state.SetHotkeys(kRctlTap, kRegion, kWrite);
    hook = std::make_unique<X11InputHook>(state, NewX11ScreenSource());
    ASSERT_TRUE(hook->Start());
    ASSERT_TRUE(hook->Sync(10s));
  }

  std::optional<InputEvent> Next(std::chrono::milliseconds limit = 2s) { return events->Receive(limit); }

  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>(kEventQueueCapacity);
  HookState state;
  std::unique_ptr<X11InputHook> hook;
  testing::XTestDriver drv;
};

TEST_F(X11InputHookTest, RightCtrlTapsCountPresses) {
  uint8_t rctl = drv.Keycode(XK_Control_R);
  drv.Tap(rctl, 30ms);
  auto e = Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Kind, EventTrigger);
  EXPECT_EQ(e->Count, 1);

  drv.Sleep(600ms);  // a fresh run of presses
  for (int i = 0; i < 3; i++) {
    drv.Tap(rctl, 20ms);
    drv.Sleep(60ms);
  }
  std::vector<int> counts;
  for (int i = 0; i < 3; i++)
    if (auto ev = Next()) counts.push_back(ev->Count);
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));

  drv.Sleep(600ms);
  drv.Tap(rctl, 600ms);  // held too long: no tap
  EXPECT_FALSE(Next(300ms));
}

TEST_F(X11InputHookTest, RegionComboIsSwallowed) {
  ProbeWindow probe;
  uint8_t alt = drv.Keycode(XK_Alt_L), shift = drv.Keycode(XK_Shift_L), s = drv.Keycode(XK_s),
          a = drv.Keycode(XK_a);
  for (int i = 0; i < 2; i++) {  // the second press fires too: the grab hid no release from us
    drv.KeyDown(alt);
    drv.KeyDown(shift);
    drv.Tap(s);
    drv.KeyUp(shift);
    drv.KeyUp(alt);
    auto e = Next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Kind, EventRegion);
    EXPECT_EQ(e->Count, 0);
  }
  drv.Tap(a);  // a key that is no hotkey reaches the window, after anything sent before it
  auto seen = probe.ReadUntil(KeyPress, a);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unsigned(s)), 0) << "S reached the focused window";

  state.SetPaused(true);  // paused: the combo passes through
  ASSERT_TRUE(hook->Sync(10s));
  drv.KeyDown(alt);
  drv.KeyDown(shift);
  drv.Tap(s);
  drv.KeyUp(shift);
  drv.KeyUp(alt);
  seen = probe.ReadUntil(KeyPress, s);
  EXPECT_FALSE(Next(200ms));
}

TEST_F(X11InputHookTest, SideButtonHotkeyIsSwallowed) {
  state.SetHotkeys(kRctlTap, {core::kHotkeyMouse, kButtonBack, false, 0}, kWrite);
  ASSERT_TRUE(hook->Sync(10s));
  ProbeWindow probe;
  drv.MoveTo(200, 150);
  drv.ButtonDown(8);
  drv.ButtonUp(8);
  auto e = Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Kind, EventRegion);
  EXPECT_FALSE(Next(100ms));  // one event for one click
  drv.ButtonDown(1);
  drv.ButtonUp(1);
  auto seen = probe.ReadUntil(ButtonPress, 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 8u), 0) << "the side button reached the window";
}

TEST_F(X11InputHookTest, EscapeWhileSelectingIsSwallowed) {
  state.SetSelecting(true);
  ASSERT_TRUE(hook->Sync(10s));
  ProbeWindow probe;
  uint8_t esc = drv.Keycode(XK_Escape), a = drv.Keycode(XK_a);
  drv.Tap(esc);
  auto e = Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (InputEvent{EventDismiss, 0, 0, 0}));
  drv.Tap(a);
  auto seen = probe.ReadUntil(KeyPress, a);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unsigned(esc)), 0) << "Escape reached the window";

  state.SetSelecting(false);  // only the popup: dismissed, and the key goes on
  state.SetPopupVisible(true);
  ASSERT_TRUE(hook->Sync(10s));
  drv.Tap(esc);
  e = Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Kind, EventDismiss);
  probe.ReadUntil(KeyPress, esc);
}

TEST_F(X11InputHookTest, RecordingTakesTheKeyboard) {
  auto rec = state.StartRecording();
  ASSERT_TRUE(hook->Sync(10s));
  ProbeWindow probe;
  uint8_t shift = drv.Keycode(XK_Shift_L), esc = drv.Keycode(XK_Escape), a = drv.Keycode(XK_a);
  drv.KeyDown(shift);
  drv.Tap(esc);
  drv.KeyUp(shift);
  auto r = rec->Receive(2s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Recorded{RecordCombo, kVkEscape, core::kModShift}));
  state.StopRecording();
  ASSERT_TRUE(hook->Sync(10s));
  drv.Tap(a);
  auto seen = probe.ReadUntil(KeyPress, a);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unsigned(esc)), 0);
}

TEST_F(X11InputHookTest, RecordingSaysWhenAnotherProgramHoldsTheKeyboard) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  auto grab = [&] {
    int r = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(other, False);
    return r;
  };
  ASSERT_EQ(grab(), GrabSuccess);
  auto rec = state.StartRecording();
  auto r = rec->Receive(2s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Kind, RecordGrabFailed);
  EXPECT_FALSE(rec->Receive(200ms));  // told once
  ASSERT_TRUE(hook->Sync(10s));

  // Once the keyboard is free, the next recording takes it.
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  state.StopRecording();
  rec = state.StartRecording();
  ASSERT_TRUE(hook->Sync(10s));
  EXPECT_NE(grab(), GrabSuccess);
  EXPECT_FALSE(rec->Receive(100ms));
  state.StopRecording();
  ASSERT_TRUE(hook->Sync(10s));
  EXPECT_EQ(grab(), GrabSuccess);
  XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace qs::platform
