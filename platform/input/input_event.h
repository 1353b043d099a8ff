// What the input hooks hand to the application (events) and to the hotkey recorder (gestures).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bounded_queue.h"

namespace qs::platform {

enum EventKind : int {
  EventTrigger = 0,    // the lookup hotkey fired
  EventMouseMove = 1,  // pointer moved or wheel turned (only while the popup is shown)
  EventMouseDown = 2,  // left or right button pressed (only while the popup is shown)
  EventDismiss = 3,    // Escape
  EventRegion = 4,     // the region hotkey
  EventWrite = 5,      // the write hotkey
};

struct InputEvent {
  EventKind Kind = EventTrigger;
  double X = 0, Y = 0;  // pointer in DIP; 0 for the dismiss event
  int Count = 0;        // trigger only: 1 to 3 quick presses
  bool operator==(const InputEvent&) const = default;
};

enum RecordKind : int {
  RecordTap = 0,
  RecordDoubleTap = 1,
  RecordCombo = 2,
  RecordMouse = 3,
  RecordCancel = 4,
  // Not a gesture: the hooks could not take the whole keyboard (another program holds it), so
  // no key will be reported.
  RecordGrabFailed = 5,
};

struct Recorded {
  RecordKind Kind = RecordTap;
  uint16_t Keycode = 0;  // virtual key, or mouse button number
  uint8_t Modifiers = 0;
  bool operator==(const Recorded&) const = default;
};

inline constexpr size_t kEventQueueCapacity = 64;
inline constexpr size_t kRecorderCapacity = 8;

using EventQueue = BoundedQueue<InputEvent>;
using RecorderQueue = BoundedQueue<Recorded>;

}  // namespace qs::platform
