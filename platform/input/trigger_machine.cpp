/*
 * Tracks held modifiers and keys from the hook's events and turns them into hotkey actions through
 * the shared HookState. A modifier pressed alone arms a tap, and releasing it in time runs Tap,
 * which pairs taps into doubles. Other keys go to OnKeyDown, and middle or side buttons go to
 * ButtonDown; both record gestures while recording or match combos. Fire sends the event and
 * counts repeated trigger presses. The swallow fields make sure a swallowed press also gets its
 * matching release swallowed.
 */
#include "platform/input/trigger_machine.h"

#include "platform/input/key_map.h"

namespace qs::platform {

namespace {

// Unsigned subtraction handles wraparound: then 0xFFFFFF00 and now 0x64 give 356.
uint32_t Since(ServerTime now, ServerTime then) {
  return uint32_t(now - then);
}

}  // namespace

uint8_t TriggerMachine::HeldModifierBits() const {
  uint8_t bits = 0;
  // Left and right keys map to the same bit, so either side satisfies a hotkey.
  for (uint16_t vk : heldMods_) bits |= ModifierBitOfVk(vk);
  return bits;
}

void TriggerMachine::Resync(const std::function<bool(uint16_t vk)>& isDown) {
  // Dropping keys the caller reports as up stops a lost release from disarming every later tap.
  std::erase_if(heldMods_, [&](uint16_t vk) { return !isDown(vk); });
  std::erase_if(heldKeys_, [&](uint16_t vk) { return !isDown(vk); });
}

void TriggerMachine::Record(RecordKind kind, uint16_t code, uint8_t mods) {
  if (auto q = state_.Recorder()) q->TrySend(Recorded{kind, code, mods});
}

bool TriggerMachine::KeyDown(uint16_t vk, ServerTime now, const PosFn& pos) {
  if (IsModifierVk(vk)) {
    // Ignoring repeats keeps tapDown_ at the first press.
    if (heldMods_.contains(vk)) return false;  // auto-repeat
    bool othersHeld = !heldMods_.empty();
    heldMods_.insert(vk);
    // A modifier pressed while another is held disarms the tap, and it becomes tapKey_. So in
    // Ctrl-right, Ctrl-left, release left, release right, no tap fires.
    armed_ = !othersHeld;
    tapKey_ = vk;
    tapDown_ = now;
    return false;
  }
  bool repeat = heldKeys_.contains(vk);
  heldKeys_.insert(vk);
  return OnKeyDown(vk, HeldModifierBits(), repeat, now, pos);
}

bool TriggerMachine::KeyUp(uint16_t vk, ServerTime now, const PosFn& pos) {
  if (IsModifierVk(vk)) {
    // A release of a key we never saw go down is harmless (xdotool sends such releases).
    heldMods_.erase(vk);
    // Fires only if no other key intervened, this was the last modifier pressed, and it was held
    // at most 450 ms; 451 ms fails.
    if (armed_ && vk == tapKey_ && Since(now, tapDown_) <= kTapMaxMs) {
      Tap(vk, now, pos);
    } else {
      // Any other modifier release also drops a pending double tap.
      armed_ = false;
      awaitSecond_ = false;
    }
    return false;
  }
  heldKeys_.erase(vk);
  // While recording, every release is swallowed along with its press; otherwise only the release
  // of the swallowed key is.
  if (Recording() || (swallowKeyUp_ && vk == swallowKey_)) {
    swallowKeyUp_ = false;
    return true;
  }
  return false;
}

void TriggerMachine::Tap(uint16_t vk, ServerTime now, const PosFn& pos) {
  armed_ = false;
  // A double needs a prior single tap still waiting, on the same key, within 400 ms of that tap's
  // release.
  bool dbl = awaitSecond_ && vk == lastTapKey_ && Since(now, lastTapAt_) <= kDoubleTapMs;
  // After a double, the next tap starts a new pair rather than chaining.
  awaitSecond_ = !dbl;
  lastTapKey_ = vk;
  lastTapAt_ = now;
  if (Recording()) {
    Record(dbl ? RecordDoubleTap : RecordTap, vk, 0);
    return;
  }
  if (state_.Paused()) return;
  Hotkeys hk = state_.GetHotkeys();
  auto kind = MatchHotkeys(hk, Gesture{GestureKind::ModifierTap, vk, dbl, 0}, false);
  if (!kind) return;
  // A double-tap hotkey passes counted false, so its count is always 1. Clearing awaitSecond_
  // afterwards stops a fired tap from pairing with the next one.
  Fire(*kind, !hk.Lookup.Double, now, pos());
  awaitSecond_ = false;
}

void TriggerMachine::Fire(EventKind kind, bool counted, ServerTime now, Pos p) {
  // Only trigger events carry a press count; other kinds are sent with 0.
  if (kind != EventTrigger) {
    state_.Send(InputEvent{kind, p.X, p.Y, 0});
    return;
  }
  int count = 1;
  // The count rises 1, 2, 3 while presses come within 500 ms, then restarts. Presses 430 ms apart
  // give 1, 2, 3, 1.
  if (counted && (lastCount_ == 1 || lastCount_ == 2) && Since(now, lastFire_) <= kPressCountMs)
    count = lastCount_ + 1;
  lastFire_ = now;
  lastCount_ = count;
  state_.Send(InputEvent{EventTrigger, p.X, p.Y, count});
}

bool TriggerMachine::OnKeyDown(uint16_t vk, uint8_t mods, bool repeat, ServerTime now, const PosFn& pos) {
  // Any non-modifier key cancels an armed tap and a pending second tap.
  armed_ = false;
  awaitSecond_ = false;
  if (Recording()) {
    // While recording, repeats are swallowed but not recorded. A bare Escape cancels; Escape with
    // modifiers is recorded as a combo.
    if (repeat) return true;
    if (vk == kVkEscape && mods == 0)
      Record(RecordCancel, 0, 0);
    else
      Record(RecordCombo, vk, mods);
    return true;
  }
  bool paused = state_.Paused();
  Hotkeys hk = state_.GetHotkeys();
  auto kind = MatchHotkeys(hk, Gesture{GestureKind::Combo, vk, false, mods}, paused);
  if (!kind) {
    // An unmatched Escape while selecting dismisses and swallows both halves; with only the popup
    // shown, it dismisses and the key passes.
    if (vk == kVkEscape && state_.Selecting()) {
      state_.Send(InputEvent{EventDismiss, 0, 0, 0});
      swallowKey_ = vk;
      swallowKeyUp_ = true;
      return true;
    }
    if (vk == kVkEscape && state_.PopupVisible()) state_.Send(InputEvent{EventDismiss, 0, 0, 0});
    return false;
  }
  // Auto-repeat of a matched combo is swallowed without firing again.
  if (repeat) return true;
  Fire(*kind, true, now, pos());
  swallowKey_ = vk;
  swallowKeyUp_ = true;
  return true;
}

void TriggerMachine::Press(Pos p) {
  armed_ = false;
  awaitSecond_ = false;
  // Pointer presses cancel taps, but they reach the UI only while the popup is shown.
  if (state_.PopupVisible()) state_.Send(InputEvent{EventMouseDown, p.X, p.Y, 0});
}

void TriggerMachine::Move(Pos p) {
  if (state_.PopupVisible()) state_.Send(InputEvent{EventMouseMove, p.X, p.Y, 0});
}

bool TriggerMachine::ButtonDown(uint16_t button, ServerTime now, Pos p) {
  armed_ = false;
  awaitSecond_ = false;
  uint8_t mods = HeldModifierBits();
  if (Recording()) {
    // The recorded button carries the modifier bits held at that moment, e.g. 6 for Alt+Shift.
    Record(RecordMouse, button, mods);
  } else {
    auto kind =
        MatchHotkeys(state_.GetHotkeys(), Gesture{GestureKind::Mouse, button, false, mods}, state_.Paused());
    if (!kind) return false;
    Fire(*kind, true, now, p);
  }
  // Both recorded and fired buttons have their release swallowed.
  swallowButton_ = button;
  swallowButtonUp_ = true;
  return true;
}

bool TriggerMachine::ButtonUp(uint16_t button) {
  if (swallowButtonUp_ && button == swallowButton_) {
    // Only one release is swallowed per swallowed press.
    swallowButtonUp_ = false;
    return true;
  }
  return false;
}

}  // namespace qs::platform
