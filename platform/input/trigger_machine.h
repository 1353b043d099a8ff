// Turns key and button events into hotkey events, counted trigger presses and recorded
// gestures, and says which events are to be swallowed. Pure: the hook thread feeds it events
// with server times (milliseconds, wrapping) and pointer positions; tests feed it by hand.
// Hook thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "platform/input/hook_state.h"

namespace qs::platform {

using ServerTime = uint32_t;  // milliseconds; differences are taken modulo 2^32

struct Pos {
  double X = 0, Y = 0;
};
// Read only when an event needs the position.
using PosFn = std::function<Pos()>;

inline constexpr uint32_t kTapMaxMs = 450;
inline constexpr uint32_t kDoubleTapMs = 400;
inline constexpr uint32_t kPressCountMs = 500;

// Mouse button numbers of hotkeys.
inline constexpr uint16_t kButtonMiddle = 2, kButtonBack = 3, kButtonForward = 4;

class TriggerMachine {
 public:
  explicit TriggerMachine(HookState& state) : state_(state) {}

  // The keyboard procedure: each returns true when the event is to be swallowed.
  bool KeyDown(uint16_t vk, ServerTime now, const PosFn& pos);
  bool KeyUp(uint16_t vk, ServerTime now, const PosFn& pos);

  // The mouse procedure. Press: left or right button down. Move: pointer or wheel.
  void Press(Pos p);
  void Move(Pos p);
  // Middle or side button (2, 3, 4).
  bool ButtonDown(uint16_t button, ServerTime now, Pos p);
  bool ButtonUp(uint16_t button);

  // Forgets held keys whose release was missed (a grab elsewhere, a locked screen).
  void Resync(const std::function<bool(uint16_t vk)>& isDown);
  bool AnyHeld() const { return !heldMods_.empty() || !heldKeys_.empty(); }
  uint8_t HeldModifierBits() const;

 private:
  bool Recording() const { return state_.Recorder() != nullptr; }
  void Record(RecordKind kind, uint16_t code, uint8_t mods);
  void Tap(uint16_t vk, ServerTime now, const PosFn& pos);
  void Fire(EventKind kind, bool counted, ServerTime now, Pos p);
  bool OnKeyDown(uint16_t vk, uint8_t mods, bool repeat, ServerTime now, const PosFn& pos);

  HookState& state_;
  std::set<uint16_t> heldMods_, heldKeys_;
  bool armed_ = false;
  uint16_t tapKey_ = 0;
  ServerTime tapDown_ = 0;
  uint16_t lastTapKey_ = 0;
  ServerTime lastTapAt_ = 0;
  bool awaitSecond_ = false;
  uint16_t swallowKey_ = 0;
  bool swallowKeyUp_ = false;
  uint16_t swallowButton_ = 0;
  bool swallowButtonUp_ = false;
  ServerTime lastFire_ = 0;
  int lastCount_ = 0;
};

}  // namespace qs::platform
