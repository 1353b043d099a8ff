// The one worker thread for accessibility and speech jobs (libatspi is not thread-safe, so every
// call into it runs here). Its queue holds one waiting job; callers wait at most their limit.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/base/context.h"
#include "platform/job_runner.h"

namespace qs::platform {

// Caller limits.
inline constexpr std::chrono::milliseconds kAccessibilityLimit{800};
inline constexpr std::chrono::milliseconds kSegmentLimit{500};
inline constexpr std::chrono::milliseconds kSpeechLimit{1000};

// Queues fn without waiting for room: false at once when a job already waits, else waits until fn
// has returned (true) or the limit has passed (false). A job that outlives the limit still runs
// to its end, so fn must write only into state it shares (shared_ptr), never the caller's frame.
// A caller whose context is done (ctx may be null) stops waiting then (false), as at the limit.
bool onCOMThread(JobRunner& worker, std::chrono::milliseconds limit, std::function<void()> fn,
                 const core::ContextPtr& ctx = nullptr);

// The worker thread that accessibility and speech share. Made once by the owner of the
// process's services; kept alive by the jobs that may still run after it.
class AtspiWorker {
 public:
  AtspiWorker();
  // As onCOMThread; runs fn at once when called on the worker thread itself.
  bool Run(std::chrono::milliseconds limit, std::function<void()> fn, const core::ContextPtr& ctx = nullptr);
  bool OnThread() const;
  std::shared_ptr<JobRunner> Runner() const { return worker_; }

 private:
  std::shared_ptr<SingleSlotWorker> worker_;
  std::shared_ptr<std::atomic<std::thread::id>> id_;
};

}  // namespace qs::platform
