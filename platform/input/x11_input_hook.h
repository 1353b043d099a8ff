// The hook thread over X11: its own connection selecting XInput2 raw key and button events of
// the physical devices on the root window (they carry keycodes and server times, and unlike the
// master devices' they keep arriving while we grab), passive grabs on the hotkeys so that they
// never reach other programs, and the trigger machine fed from the raw events. Owns its thread; other threads
// talk to it through the HookState.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/input/hook_state.h"
#include "platform/input/input_hooks.h"
#include "platform/screen/screen.h"

namespace qs::platform {

class X11InputHook : public HookThread {
 public:
  // The screen source converts the pointer to DIP.
  X11InputHook(HookState& state, std::shared_ptr<ScreenSource> screen);
  ~X11InputHook() override;
  X11InputHook(const X11InputHook&) = delete;
  X11InputHook& operator=(const X11InputHook&) = delete;

  // Starts the hook thread and waits until it has installed its hooks or failed.
  // False (with the warning logged) when there is no input at all.
  bool Start() override;
  bool Installed() const override { return installed_.load(); }
  // Waits until the hook thread has applied every change made before the call.
  bool Sync(std::chrono::milliseconds limit);

 private:
  void Run();
  void Wake();

  HookState& state_;
  std::shared_ptr<ScreenSource> screen_;
  std::thread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false}, installed_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  uint64_t requested_ = 0, applied_ = 0;
};

}  // namespace qs::platform
