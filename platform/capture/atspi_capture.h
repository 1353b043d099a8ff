// Reading the word at the pointer through the accessibility tree (AT-SPI2 over libatspi). Every
// libatspi call runs on the shared worker thread, since the library is not thread-safe.
#pragma once

#include "core/capture.h"
#include "core/error.h"
#include "platform/capture/com_thread.h"
#include "platform/screen/screen.h"

namespace qs::platform {

// The word at a DIP point with method "UIA". Fails with "AT-SPI 无响应" when the worker
// does not answer within 800 ms or already has a job waiting.
core::Result<core::Capture> CaptureAX(ScreenSource& screen, COMWorker& worker, double x, double y);

// Asks the accessibility bus to turn accessibility on, so toolkits expose their trees.
void EnableAccessibility(COMWorker& worker);

}  // namespace qs::platform
