#include "platform/input/synthetic_keys.h"

namespace qs::platform {

core::Result<bool> WaitKeysUp(KeyInjector& keys, const SleepFn& sleep) {
  for (int i = 0; i < kModifierChecks; i++) {
    auto held = keys.KeysHeld();
    if (!held) return core::Fail(held.error());
    if (!*held) return true;
    if (i + 1 < kModifierChecks) sleep(kModifierPoll);
  }
  return false;
}

core::Status sendCtrl(KeyInjector& keys, uint16_t vk, const SleepFn& sleep, bool shift) {
  // Sending with the user's Shift or Alt still down would make a different chord, and while the
  // hotkey's key is down the keyboard is still this program's.
  auto up = WaitKeysUp(keys, sleep);
  if (!up) return core::Fail(up.error());
  if (!*up) return core::Fail("按键仍被按住，未发送按键");
  return keys.SendCtrlChord(vk, shift);
}

}  // namespace qs::platform
