#include "platform/job_runner.h"

namespace qs::platform {

SingleSlotWorker::SingleSlotWorker() : thread_([this] { Run(); }) {}

SingleSlotWorker::~SingleSlotWorker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool SingleSlotWorker::TryPost(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (slot_ || stop_) return false;
    slot_ = std::move(job);
  }
  cv_.notify_one();
  return true;
}

void SingleSlotWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop_ || slot_; });
      if (stop_) return;
      job = std::move(*slot_);
      slot_.reset();
    }
    job();
  }
}

}  // namespace qs::platform
