// Reading the word at the pointer through the accessibility tree (AT-SPI2 over libatspi). Every
// libatspi call runs on the shared worker thread, since the library is not thread-safe.
#pragma once

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/text/capture.h"
#include "platform/capture/atspi_worker.h"
#include "platform/screen/screen.h"
#include "platform/text/whole_words.h"

namespace qs::platform {

// The word at a DIP point with method "UIA", read from the application that owns the top-level
// window under the point and from no other. Fails with "AT-SPI 无响应" when the worker does not
// answer within 800 ms, already has a job waiting, or that application does not answer; as
// superseded (kind Canceled) at once when ctx is done, the answer no longer waited for.
// isWord (may be empty) runs on the worker thread.
core::Result<core::Capture> CaptureAX(const core::ContextPtr& ctx, ScreenSource& screen, AtspiWorker& worker,
                                      double x, double y, WordCheck isWord = {});

// Asks the accessibility bus to turn accessibility on, so toolkits expose their trees; logs once
// when the bus is missing or its switch was off.
void EnableAccessibility(AtspiWorker& worker);

}  // namespace qs::platform
