#include "ncnn/thread_pool.h"

#include <algorithm>

namespace ncnn {
namespace {

void run_part(const std::function<void(int, int)>& fn, int n, int parts, int index) {
  int begin = static_cast<int>(static_cast<long long>(n) * index / parts);
  int end = static_cast<int>(static_cast<long long>(n) * (index + 1) / parts);
  if (begin < end) fn(begin, end);
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
  for (int i = 1; i < std::max(threads, 1); i++) workers_.emplace_back([this, i] { work(i); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    generation_++;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::work(int index) {
  unsigned seen = 0;
  for (;;) {
    // Spin briefly: layers follow each other within microseconds.
    for (int spin = 0; spin < 20000 && generation_.load(std::memory_order_acquire) == seen; spin++) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock lock(mu_);
    wake_.wait(lock, [&] { return generation_.load() != seen; });
    seen = generation_.load();
    if (stop_) return;
    const auto* job = job_;
    int n = job_n_;
    int parts = job_parts_;
    lock.unlock();
    if (job && index < parts) run_part(*job, n, parts, index);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard done_lock(mu_);
      done_cv_.notify_all();
    }
  }
}

void ThreadPool::parallel_for(int n, const std::function<void(int, int)>& fn) {
  if (n <= 0) return;
  int parts = std::min(n, threads());
  if (parts == 1) {
    fn(0, n);
    return;
  }
  {
    std::lock_guard lock(mu_);
    job_ = &fn;
    job_n_ = n;
    job_parts_ = parts;
    pending_.store(static_cast<int>(workers_.size()), std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  wake_.notify_all();
  run_part(fn, n, parts, 0);
  for (int spin = 0; spin < 200000 && pending_.load(std::memory_order_acquire) != 0; spin++) {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return pending_.load() == 0; });
  job_ = nullptr;
}

}  // namespace ncnn
