/*
 * Hands jobs to a single-slot worker thread and waits for them through a shared completion flag.
 * onCOMThread posts a job that runs fn, then sets the flag under the mutex and notifies. The
 * caller waits until the flag is set, the limit passes, or its context is cancelled or reaches its
 * deadline. AtspiWorker records the worker thread's id with a first job, so Run can call fn inline
 * on that thread, where waiting on itself would deadlock.
 */
#include "platform/capture/atspi_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qs::platform {

namespace {

struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

}  // namespace

bool onCOMThread(JobRunner& worker, std::chrono::milliseconds limit, std::function<void()> fn,
                 const core::ContextPtr& ctx) {
  // Shared so that a job which outlives the caller's wait still has a live flag to set.
  auto done = std::make_shared<Done>();
  bool queued = worker.TryPost([done, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  // TryPost is false when the slot is taken; the caller gets false without waiting.
  if (!queued) return false;
  if (!ctx) {
    std::unique_lock lock(done->mu);
    return done->cv.wait_for(lock, limit, [&] { return done->done; });
  }
  // A cancel wakes the wait; a deadline that passes ends it at the deadline.
  const int woken = ctx->OnCancel([done] {
    std::lock_guard lock(done->mu);
    done->cv.notify_all();
  });
  auto end = std::chrono::steady_clock::now() + limit;
  if (auto d = ctx->Deadline(); d && *d < end) end = *d;
  bool answered;
  {
    std::unique_lock lock(done->mu);
    // A cancel or deadline makes the predicate true while done stays false, so the trailing check
    // turns that into false.
    answered = done->cv.wait_until(lock, end, [&] { return done->done || ctx->Done(); }) && done->done;
  }
  // The listener is removed whichever way the wait ended.
  ctx->RemoveListener(woken);
  return answered;
}

AtspiWorker::AtspiWorker()
    : worker_(std::make_shared<SingleSlotWorker>()), id_(std::make_shared<std::atomic<std::thread::id>>()) {
  // If this first job does not run within 5 s, id_ keeps the default id, which matches no running
  // thread, so OnThread stays false.
  onCOMThread(*worker_, std::chrono::seconds(5), [id = id_] { *id = std::this_thread::get_id(); });
}

bool AtspiWorker::OnThread() const {
  return id_->load() == std::this_thread::get_id();
}

bool AtspiWorker::Run(std::chrono::milliseconds limit, std::function<void()> fn,
                      const core::ContextPtr& ctx) {
  if (OnThread()) {
    fn();
    return true;
  }
  return onCOMThread(*worker_, limit, std::move(fn), ctx);
}

}  // namespace qs::platform
