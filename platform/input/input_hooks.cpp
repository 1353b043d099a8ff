#include "platform/input/input_hooks.h"

#include <atomic>
#include <mutex>

#include "platform/input/hook_state.h"
#include "platform/input/x11_input_hook.h"

namespace qs::platform {

namespace {

HookState& State() {
  static HookState* state = new HookState();  // lives as long as the hook thread
  return *state;
}

std::atomic<X11InputHook*> g_hook{nullptr};
std::once_flag g_started;

}  // namespace

void StartInput(std::shared_ptr<EventQueue> queue) {
  std::call_once(g_started, [&] {
    State().SetEvents(std::move(queue));
    auto* hook = new X11InputHook(State());  // the hook thread runs until the process ends
    hook->Start();
    g_hook.store(hook);
  });
}

void SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region, const core::Hotkey& write) {
  State().SetHotkeys(lookup, region, write);
}

void SetPaused(bool paused) {
  State().SetPaused(paused);
}
void SetPopupVisible(bool visible) {
  State().SetPopupVisible(visible);
}
void SetSelecting(bool selecting) {
  State().SetSelecting(selecting);
}
bool InputActive() {
  X11InputHook* hook = g_hook.load();
  return hook && hook->Installed();
}
std::shared_ptr<RecorderQueue> StartRecording() {
  return State().StartRecording();
}
void StopRecording() {
  State().StopRecording();
}

}  // namespace qs::platform
