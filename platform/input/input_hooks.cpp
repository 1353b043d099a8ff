#include "platform/input/input_hooks.h"

#include "platform/input/x11_input_hook.h"

namespace qs::platform {

InputHooks::InputHooks(std::shared_ptr<ScreenSource> screen) : screen_(std::move(screen)) {}

InputHooks::~InputHooks() = default;

void InputHooks::Start(std::shared_ptr<EventQueue> queue) {
  if (hook_) return;
  state_.SetEvents(std::move(queue));
  hook_ = std::make_unique<X11InputHook>(state_, screen_);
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
