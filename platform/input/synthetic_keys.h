// Synthetic Ctrl+C and Ctrl+V for the write assistant (Ctrl+Shift+C and Ctrl+Shift+V for
// terminals, where Ctrl+C interrupts the running program). They wait until the user has let go of
// every key (up to about 500 ms): a modifier would make another chord, say Ctrl+Shift+C, and the
// hotkey's own key keeps the keyboard with this program, so the chord would never reach the
// target. When a key is still down after the wait, nothing is sent. Blocks; background tasks only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/base/error.h"

namespace qs::platform {

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Whether any key is down: Shift, Ctrl, Alt, a Win key or any other.
  virtual core::Result<bool> KeysHeld() = 0;
  // Ctrl (and Shift) down, key down, key up, Shift and Ctrl up, in one go.
  virtual core::Status SendCtrlChord(uint16_t vk, bool shift) = 0;
};

inline constexpr int kModifierChecks = 25;
inline constexpr std::chrono::milliseconds kModifierPoll{20};

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// True once no key is down; false after the last check still saw one.
core::Result<bool> WaitKeysUp(KeyInjector& keys, const SleepFn& sleep);
core::Status sendCtrl(KeyInjector& keys, uint16_t vk, const SleepFn& sleep, bool shift = false);

}  // namespace qs::platform
