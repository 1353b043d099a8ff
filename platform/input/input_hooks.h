// The process's input hooks: one hook thread for the whole program. StartInput is called once
// by start-up, after the first SetHotkeys; the setters may be called from any thread.
#pragma once

#include <memory>

#include "core/settings.h"
#include "platform/input/input_event.h"

namespace qs::platform {

void StartInput(std::shared_ptr<EventQueue> queue);
void SetHotkeys(const core::Hotkey& lookup, const core::Hotkey& region, const core::Hotkey& write);
void SetPaused(bool paused);
// The popup and the inline overlay both call it on show and hide; the last call wins.
void SetPopupVisible(bool visible);
void SetSelecting(bool selecting);
// Whether the keyboard hook is installed.
bool InputActive();
// While a recorder is present no hotkey fires: gestures go to the returned queue.
std::shared_ptr<RecorderQueue> StartRecording();
void StopRecording();

}  // namespace qs::platform
