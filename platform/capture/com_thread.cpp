/*
 * Runs jobs on one process-wide worker and lets callers wait up to a limit for each to finish.
 * ComWorker creates the worker once and queues a first job that records its thread id.
 * OnComWorkerThread compares against that id, so the overload without a worker runs fn directly
 * when already on that thread instead of queuing it.
 */
#include "platform/capture/com_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qs::platform {

namespace {

// A default id matches no thread, so OnComWorkerThread stays false until the first job has run.
std::atomic<std::thread::id> g_workerId{};

struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

}  // namespace

std::shared_ptr<SingleSlotWorker> ComWorker() {
  // Never destroyed: jobs may still run when static destructors do.
  static auto* worker = [] {
    auto* w = new std::shared_ptr<SingleSlotWorker>(std::make_shared<SingleSlotWorker>());
    onCOMThread(**w, std::chrono::seconds(5), [] { g_workerId = std::this_thread::get_id(); });
    return w;
  }();
  return *worker;
}

bool OnComWorkerThread() {
  return g_workerId.load() == std::this_thread::get_id();
}

bool onCOMThread(JobRunner& worker, std::chrono::milliseconds limit, std::function<void()> fn) {
  auto done = std::make_shared<Done>();
  // The job holds done by shared_ptr, so it can still mark it after the waiter timed out and
  // returned.
  bool queued = worker.TryPost([done, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  if (!queued) return false;
  std::unique_lock lock(done->mu);
  // The predicate also covers a job that finished before the wait began; the result is false once
  // the limit passes first.
  return done->cv.wait_for(lock, limit, [&] { return done->done; });
}

bool onCOMThread(std::chrono::milliseconds limit, std::function<void()> fn) {
  if (OnComWorkerThread()) {
    fn();
    return true;
  }
  return onCOMThread(*ComWorker(), limit, std::move(fn));
}

}  // namespace qs::platform
