/*
 * Keeps each launched thread with a flag it sets when its function returns, and reaps the finished
 * ones under one mutex.
 */
#include "core/base/late_threads.h"

namespace qs::core {

// done is set only after fn returns, so joining a flagged thread waits only for its exit.
void LateThreads::Run(std::function<void()> fn) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  std::erase_if(all_, [](Late& l) {
    if (!*l.Done) return false;
    l.T.join();
    return true;
  });
  all_.push_back({std::thread([fn = std::move(fn), done] {
                    fn();
                    *done = true;
                  }),
                  done});
}

void LateThreads::JoinAll() {
  std::lock_guard lock(mu_);
  for (Late& l : all_) l.T.join();
  all_.clear();
}

size_t LateThreads::Held() {
  std::lock_guard lock(mu_);
  return all_.size();
}

}  // namespace qs::core
