// Synthetic Ctrl+C and Ctrl+V for the write assistant (Ctrl+Shift+C and Ctrl+Shift+V for
// terminals, where Ctrl+C interrupts the running program). They wait until the user has let go of
// the modifiers (up to about 500 ms) so the chord is not read as, say, Ctrl+Shift+C; when the
// modifiers are still down after the wait, nothing is sent. Blocks; background tasks only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/error.h"

namespace qs::platform {

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Whether Shift, Ctrl, Alt or a Win key is down.
  virtual core::Result<bool> ModifiersHeld() = 0;
  // Ctrl (and Shift) down, key down, key up, Shift and Ctrl up, in one go.
  virtual core::Status SendCtrlChord(uint16_t vk, bool shift) = 0;
};

inline constexpr int kModifierChecks = 25;
inline constexpr std::chrono::milliseconds kModifierPoll{20};

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// True once no modifier is down; false after the last check still saw one.
core::Result<bool> waitModifiersUp(KeyInjector& keys, const SleepFn& sleep);
core::Status sendCtrl(KeyInjector& keys, uint16_t vk, const SleepFn& sleep, bool shift = false);

}  // namespace qs::platform
