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
                 const std::function<bool()>& stop) {
  auto done = std::make_shared<Done>();
  bool queued = worker.TryPost([done, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  if (!queued) return false;
  std::unique_lock lock(done->mu);
  if (!stop) return done->cv.wait_for(lock, limit, [&] { return done->done; });
  // The stop is looked at every few milliseconds: nothing wakes the wait when it turns.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done->done) {
    if (stop() || std::chrono::steady_clock::now() >= end) return false;
    done->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return done->done; });
  }
  return true;
}

AtspiWorker::AtspiWorker()
    : worker_(std::make_shared<SingleSlotWorker>()), id_(std::make_shared<std::atomic<std::thread::id>>()) {
  onCOMThread(*worker_, std::chrono::seconds(5), [id = id_] { *id = std::this_thread::get_id(); });
}

bool AtspiWorker::OnThread() const {
  return id_->load() == std::this_thread::get_id();
}

bool AtspiWorker::Run(std::chrono::milliseconds limit, std::function<void()> fn,
                      const std::function<bool()>& stop) {
  if (OnThread()) {
    fn();
    return true;
  }
  return onCOMThread(*worker_, limit, std::move(fn), stop);
}

}  // namespace qs::platform
