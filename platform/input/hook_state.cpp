/*
 * Keeps the hotkeys and recorder under the mutex and the flags in atomics. Every setter then calls
 * the change callback, so the hook thread can recompute its grabs.
 */
#include "platform/input/hook_state.h"

#include "core/base/log.h"
#include "platform/debug_flag.h"

namespace qs::platform {

void HookState::SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region,
                           const core::Hotkey& write) {
  {
    std::lock_guard lock(mu_);
    hotkeys_ = Hotkeys{lookup, region, write};
  }
  // The callback runs after the lock is released, so it can read the state back without
  // deadlocking on the non-recursive mutex.
  Changed();
}

Hotkeys HookState::GetHotkeys() const {
  std::lock_guard lock(mu_);
  return hotkeys_;
}

std::shared_ptr<RecorderQueue> HookState::StartRecording() {
  auto q = std::make_shared<RecorderQueue>(kRecorderCapacity);
  {
    std::lock_guard lock(mu_);
    recorder_ = q;
  }
  Changed();
  return q;
}

void HookState::StopRecording() {
  {
    std::lock_guard lock(mu_);
    recorder_.reset();
  }
  Changed();
}

std::shared_ptr<RecorderQueue> HookState::Recorder() const {
  std::lock_guard lock(mu_);
  return recorder_;
}

void HookState::SetPaused(bool v) {
  paused_.store(v);
  Changed();
}

void HookState::SetPopupVisible(bool v) {
  // Compares against the old value before storing, so only a real change is logged, and only when
  // debugging.
  if (DebugEnabled() && popupVisible_.load() != v) core::Log("[调试] 浮窗可见：{}", v);
  popupVisible_.store(v);
  Changed();
}

void HookState::SetSelecting(bool v) {
  selecting_.store(v);
  Changed();
}

}  // namespace qs::platform
