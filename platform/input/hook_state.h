// What other threads tell the input hooks: the three hotkeys, the recorder, and the paused,
// popup-visible and selecting flags. Any thread may write; the hook thread reads. The change
// callback wakes the hook thread so it can update its grabs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/input/hotkey_match.h"
#include "platform/input/input_event.h"

namespace qs::platform {

class HookState {
 public:
  HookState() = default;
  explicit HookState(std::shared_ptr<EventQueue> events) : events_(std::move(events)) {}

  // Set once, before the hook thread starts.
  void SetEvents(std::shared_ptr<EventQueue> events) { events_ = std::move(events); }

  // Called after every change, on the changing thread; set before the hook thread starts.
  void SetOnChange(std::function<void()> f) { onChange_ = std::move(f); }

  void SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region, const core::Hotkey& write);
  Hotkeys GetHotkeys() const;

  // A new recorder queue of capacity 8, replacing any earlier one.
  std::shared_ptr<RecorderQueue> StartRecording();
  // Clears the recorder (the queue itself stays usable by its holder).
  void StopRecording();
  std::shared_ptr<RecorderQueue> Recorder() const;

  void SetPaused(bool v);
  void SetPopupVisible(bool v);
  void SetSelecting(bool v);
  bool Paused() const { return paused_.load(); }
  bool PopupVisible() const { return popupVisible_.load(); }
  bool Selecting() const { return selecting_.load(); }

  // Drops the event when the queue is full.
  void Send(const InputEvent& e) const {
    if (events_) events_->TrySend(e);
  }

 private:
  void Changed() const {
    if (onChange_) onChange_();
  }

  std::shared_ptr<EventQueue> events_;
  std::function<void()> onChange_;
  mutable std::mutex mu_;
  Hotkeys hotkeys_;
  std::shared_ptr<RecorderQueue> recorder_;
  std::atomic<bool> paused_{false}, popupVisible_{false}, selecting_{false};
};

}  // namespace qs::platform
