// The one worker thread for accessibility and speech jobs (libatspi is not thread-safe, so every
// call into it runs here). Its queue holds one waiting job; callers wait at most their limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/job_runner.h"

namespace qs::platform {

// Caller limits.
inline constexpr std::chrono::milliseconds kAccessibilityLimit{800};
inline constexpr std::chrono::milliseconds kSegmentLimit{500};
inline constexpr std::chrono::milliseconds kSpeechLimit{1000};

// The process's worker, started on first use and kept for the process.
std::shared_ptr<SingleSlotWorker> ComWorker();

// Queues fn without waiting for room: false at once when a job already waits, else waits until fn
// has returned (true) or the limit has passed (false). A job that outlives the limit still runs
// to its end, so fn must write only into state it shares (shared_ptr), never the caller's frame.
bool onCOMThread(JobRunner& worker, std::chrono::milliseconds limit, std::function<void()> fn);
bool onCOMThread(std::chrono::milliseconds limit, std::function<void()> fn);

// True on the process worker's thread.
bool OnComWorkerThread();

}  // namespace qs::platform
