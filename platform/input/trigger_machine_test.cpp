#include "platform/input/trigger_machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/input/key_map.h"

namespace qs::platform {
namespace {

constexpr uint16_t kS = 83, kA = 65;
const core::Hotkey kRctlTap{core::kHotkeyModifierTap, kVkRControl, false, 0};
const core::Hotkey kRegion{core::kHotkeyCombo, kS, false, 6};
const core::Hotkey kWrite{core::kHotkeyCombo, 87, false, 6};

class TriggerMachineTest : public ::testing::Test {
 protected:
  TriggerMachineTest() { state.SetHotkeys(kRctlTap, kRegion, kWrite); }

  bool Down(uint16_t vk) { return m.KeyDown(vk, now, pos); }
  bool Up(uint16_t vk) { return m.KeyUp(vk, now, pos); }
  void TapKey(uint16_t vk, uint32_t hold = 50) {
    Down(vk);
    now += hold;
    Up(vk);
  }
  std::vector<InputEvent> Drain() {
    std::vector<InputEvent> out;
    while (auto e = events->TryReceive()) out.push_back(*e);
    return out;
  }
  std::vector<int> Counts() {
    std::vector<int> out;
    for (const auto& e : Drain()) {
      EXPECT_EQ(e.Kind, EventTrigger);
      out.push_back(e.Count);
    }
    return out;
  }

  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>(kEventQueueCapacity);
  HookState state{events};
  TriggerMachine m{state};
  ServerTime now = 1000;
  PosFn pos = [] { return Pos{12.5, 34}; };
};

TEST_F(TriggerMachineTest, TapWithin450Ms) {
  TapKey(kVkRControl, 450);
  auto ev = Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (InputEvent{EventTrigger, 12.5, 34, 1}));
  now += 1000;
  TapKey(kVkRControl, 451);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(TriggerMachineTest, NoTapWhenDisarmed) {
  Down(kVkLShift);  // another modifier held when it goes down
  TapKey(kVkRControl);
  Up(kVkLShift);
  EXPECT_TRUE(Drain().empty());

  Down(kVkRControl);  // a letter in between: the letter passes, no tap
  EXPECT_FALSE(Down(kA));
  EXPECT_FALSE(Up(kA));
  Up(kVkRControl);
  EXPECT_TRUE(Drain().empty());

  Down(kVkRControl);  // a click in between
  m.Press({1, 1});
  Up(kVkRControl);
  EXPECT_TRUE(Drain().empty());

  Down(kVkRControl);  // left Ctrl goes down and up meanwhile: a different key was last down
  Down(kVkLControl);
  Up(kVkLControl);
  Up(kVkRControl);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(TriggerMachineTest, PressCountsOneTwoThreeThenOne) {
  for (int i = 0; i < 4; i++) {
    TapKey(kVkRControl, 30);
    now += 400;  // 430 ms between firings
  }
  EXPECT_EQ(Counts(), (std::vector<int>{1, 2, 3, 1}));
  now += 501;
  TapKey(kVkRControl, 30);
  EXPECT_EQ(Counts(), (std::vector<int>{1}));
}

TEST_F(TriggerMachineTest, ServerTimeWraps) {
  now = 0xFFFFFF00u;
  TapKey(kVkRControl, 100);  // released after the wrap, 100 ms later
  now += 300;
  TapKey(kVkRControl, 100);
  EXPECT_EQ(Counts(), (std::vector<int>{1, 2}));
}

TEST_F(TriggerMachineTest, DoubleTapTrigger) {
  state.SetHotkeys({core::kHotkeyModifierTap, kVkRControl, true, 0}, kRegion, kWrite);
  TapKey(kVkRControl);
  EXPECT_TRUE(Drain().empty());
  now += 300;
  TapKey(kVkRControl);  // released 350 ms after the first release
  EXPECT_EQ(Counts(), (std::vector<int>{1}));
  now += 100;
  TapKey(kVkRControl);  // a single tap again
  EXPECT_TRUE(Drain().empty());
  now += 100;
  TapKey(kVkRControl);
  EXPECT_EQ(Counts(), (std::vector<int>{1}));  // double taps are never counted up
  now += 1000;
  TapKey(kVkRControl);
  now += 401;
  TapKey(kVkRControl);  // too slow for a double
  EXPECT_TRUE(Drain().empty());
}

TEST_F(TriggerMachineTest, ComboFiresOnceAndSwallows) {
  Down(kVkLMenu);
  Down(kVkLShift);
  EXPECT_TRUE(Down(kS));
  EXPECT_TRUE(Down(kS));  // auto-repeat: swallowed, no new event
  EXPECT_TRUE(Up(kS));
  Up(kVkLShift);
  Up(kVkLMenu);
  auto ev = Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (InputEvent{EventRegion, 12.5, 34, 0}));

  Down(kVkLControl);  // Ctrl+Alt+Shift+S is not the hotkey: S passes
  Down(kVkRMenu);
  Down(kVkRShift);
  EXPECT_FALSE(Down(kS));
  EXPECT_FALSE(Up(kS));
  EXPECT_TRUE(Drain().empty());
}

TEST_F(TriggerMachineTest, PausedAndEscape) {
  state.SetPaused(true);
  TapKey(kVkRControl);
  Down(kVkLMenu);
  Down(kVkLShift);
  EXPECT_FALSE(Down(kS));
  EXPECT_FALSE(Up(kS));
  Up(kVkLShift);
  Up(kVkLMenu);
  EXPECT_TRUE(Drain().empty());

  EXPECT_FALSE(Down(kVkEscape));  // popup hidden: nothing
  Up(kVkEscape);
  EXPECT_TRUE(Drain().empty());

  state.SetPopupVisible(true);  // popup shown: dismiss, the key goes on
  EXPECT_FALSE(Down(kVkEscape));
  EXPECT_FALSE(Up(kVkEscape));
  EXPECT_EQ(Drain(), (std::vector<InputEvent>{{EventDismiss, 0, 0, 0}}));

  state.SetSelecting(true);  // region selector shown: dismiss, both halves swallowed
  EXPECT_TRUE(Down(kVkEscape));
  EXPECT_TRUE(Up(kVkEscape));
  EXPECT_EQ(Drain(), (std::vector<InputEvent>{{EventDismiss, 0, 0, 0}}));
}

TEST_F(TriggerMachineTest, PointerEventsOnlyWhilePopupVisible) {
  m.Move({1, 2});
  m.Press({3, 4});
  EXPECT_TRUE(Drain().empty());
  state.SetPopupVisible(true);
  m.Move({1, 2});
  m.Press({3, 4});
  EXPECT_EQ(Drain(), (std::vector<InputEvent>{{EventMouseMove, 1, 2, 0}, {EventMouseDown, 3, 4, 0}}));
}

TEST_F(TriggerMachineTest, MouseHotkeyIsSwallowed) {
  state.SetHotkeys(kRctlTap, kRegion, {core::kHotkeyMouse, kButtonBack, false, core::kModCtrl});
  EXPECT_FALSE(m.ButtonDown(kButtonBack, now, {5, 6}));  // without Ctrl: passes
  EXPECT_FALSE(m.ButtonUp(kButtonBack));
  Down(kVkLControl);
  EXPECT_TRUE(m.ButtonDown(kButtonBack, now, {5, 6}));
  EXPECT_TRUE(m.ButtonUp(kButtonBack));
  EXPECT_FALSE(m.ButtonUp(kButtonBack));  // only the one release
  Up(kVkLControl);
  EXPECT_EQ(Drain(), (std::vector<InputEvent>{{EventWrite, 5, 6, 0}}));

  state.SetHotkeys({core::kHotkeyMouse, kButtonMiddle, false, 0}, kRegion, kWrite);
  EXPECT_TRUE(m.ButtonDown(kButtonMiddle, now, {0, 0}));
  now += 100;
  EXPECT_TRUE(m.ButtonDown(kButtonMiddle, now, {0, 0}));
  EXPECT_EQ(Counts(), (std::vector<int>{1, 2}));  // mouse triggers count presses too
}

TEST_F(TriggerMachineTest, Recording) {
  auto rec = state.StartRecording();
  TapKey(kVkRControl);
  now += 100;
  TapKey(kVkRControl);
  Down(kVkLShift);
  EXPECT_TRUE(Down(kVkEscape));
  EXPECT_TRUE(Down(kVkEscape));  // repeat ignored
  EXPECT_TRUE(Up(kVkEscape));
  Up(kVkLShift);
  EXPECT_TRUE(Down(kVkEscape));
  EXPECT_TRUE(Up(kVkEscape));
  Down(kVkLMenu);
  Down(kVkLShift);
  EXPECT_TRUE(Down(kS));  // the region hotkey is recorded, not fired
  EXPECT_TRUE(Up(kS));
  EXPECT_TRUE(m.ButtonDown(kButtonForward, now, {0, 0}));
  EXPECT_TRUE(m.ButtonUp(kButtonForward));
  Up(kVkLShift);
  Up(kVkLMenu);
  EXPECT_TRUE(Drain().empty());
  std::vector<Recorded> got;
  while (auto r = rec->TryReceive()) got.push_back(*r);
  EXPECT_EQ(got, (std::vector<Recorded>{{RecordTap, kVkRControl, 0},
                                        {RecordDoubleTap, kVkRControl, 0},
                                        {RecordCombo, kVkEscape, core::kModShift},
                                        {RecordCancel, 0, 0},
                                        {RecordCombo, kS, 6},
                                        {RecordMouse, kButtonForward, 6}}));
  state.StopRecording();
  TapKey(kVkRControl);
  EXPECT_EQ(Counts(), (std::vector<int>{1}));
  EXPECT_FALSE(rec->TryReceive());
}

TEST_F(TriggerMachineTest, FullQueueDropsEvents) {
  state.SetPopupVisible(true);
  for (int i = 0; i < 70; i++) m.Move({double(i), 0});
  auto ev = Drain();
  ASSERT_EQ(ev.size(), kEventQueueCapacity);
  EXPECT_EQ(ev.back().X, 63);
  TapKey(kVkRControl);  // still running
  EXPECT_EQ(Counts(), (std::vector<int>{1}));
}

TEST_F(TriggerMachineTest, MissedReleasesResynchronise) {
  // Shift's release was lost (a grab elsewhere): without a resync every tap is refused.
  Down(kVkLShift);
  m.Resync([](uint16_t) { return false; });
  EXPECT_FALSE(m.AnyHeld());
  TapKey(kVkRControl);
  EXPECT_EQ(Counts(), (std::vector<int>{1}));
  // A release of a key that was never held does no harm.
  EXPECT_FALSE(Up(kVkLShift));
  EXPECT_FALSE(Up(kA));
}

}  // namespace
}  // namespace qs::platform
