// The input hooks of the process: one hook thread over X11 for the whole program, owned by the
// owner of the process's services. Start is called once by start-up, after the first
// SetHotkeys; the setters may be called from any thread.
#pragma once

#include <memory>

#include "core/hotkey.h"
#include "platform/input/hook_state.h"
#include "platform/input/input_event.h"
#include "platform/screen/screen.h"

namespace qs::platform {

class X11InputHook;

class InputHooks {
 public:
  explicit InputHooks(std::shared_ptr<ScreenSource> screen);
  ~InputHooks();
  InputHooks(const InputHooks&) = delete;
  InputHooks& operator=(const InputHooks&) = delete;

  // Starts the hook thread once; later calls do nothing.
  void Start(std::shared_ptr<EventQueue> queue);
  void SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region, const core::Hotkey& write);
  void SetPaused(bool paused);
  // The popup and the inline overlay both call it on show and hide; the last call wins.
  void SetPopupVisible(bool visible);
  void SetSelecting(bool selecting);
  // Whether the keyboard hook is installed. Start and Active: the owner's thread.
  bool Active() const;
  // While a recorder is present no hotkey fires: gestures go to the returned queue.
  std::shared_ptr<RecorderQueue> StartRecording();
  void StopRecording();

 private:
  std::shared_ptr<ScreenSource> screen_;
  HookState state_;
  std::unique_ptr<X11InputHook> hook_;
};

}  // namespace qs::platform
