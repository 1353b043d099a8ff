/*
 * Forwards every setter to the shared hook state. The hook thread is made on the first Start, so
 * the state it reads already holds the queue.
 */
#include "platform/input/input_hooks.h"

namespace qs::platform {

InputHooks::InputHooks(HookThreadFactory makeThread) : makeThread_(std::move(makeThread)) {}

InputHooks::~InputHooks() = default;

void InputHooks::Start(std::shared_ptr<EventQueue> queue) {
  // A second Start returns here, so the factory runs only once.
  if (hook_) return;
  // The queue goes in before the thread is made, because the thread may send events as soon as it
  // starts.
  state_.SetEvents(std::move(queue));
  hook_ = makeThread_(state_);
  hook_->Start();
}

void InputHooks::SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region,
                            const core::Hotkey& write) {
  state_.SetHotkeys(lookup, region, write);
}

void InputHooks::SetPaused(bool paused) {
  state_.SetPaused(paused);
}
void InputHooks::SetPopupVisible(bool visible) {
  state_.SetPopupVisible(visible);
}
void InputHooks::SetSelecting(bool selecting) {
  state_.SetSelecting(selecting);
}
bool InputHooks::Active() const {
  return hook_ && hook_->Installed();
}
std::shared_ptr<RecorderQueue> InputHooks::StartRecording() {
  return state_.StartRecording();
}
void InputHooks::StopRecording() {
  state_.StopRecording();
}

}  // namespace qs::platform
