// The input hooks of the process: one hook thread for the whole program (the X11 binding, wired
// by the owner of the process's services), owned by that owner. Start is called once by
// start-up, after the first SetHotkeys; the setters may be called from any thread.
#pragma once

#include <functional>
#include <memory>

#include "core/store/hotkey.h"
#include "platform/input/hook_state.h"
#include "platform/input/input_event.h"

namespace qs::platform {

// The thread that watches the keyboard and mouse, grabs the hotkeys and feeds the hook state it
// was made with: the X11 binding in the program, a fake in tests.
class HookThread {
 public:
  virtual ~HookThread() = default;
  // Starts the thread and waits until it has installed its hooks or failed; false when it failed.
  virtual bool Start() = 0;
  virtual bool Installed() const = 0;
};

// Makes the hook thread over the given state, which outlives it.
using HookThreadFactory = std::function<std::unique_ptr<HookThread>(HookState&)>;

class InputHooks {
 public:
  explicit InputHooks(HookThreadFactory makeThread);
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
  HookThreadFactory makeThread_;
  HookState state_;
  std::unique_ptr<HookThread> hook_;
};

}  // namespace qs::platform
