/*
 * Splits a loop over [0, n) into chunks that the calling thread and the worker threads claim from
 * one shared atomic counter. parallel_for publishes a Job on its own stack through job_ and bumps
 * generation_. Each worker spins, then yields, then sleeps on wake_ until generation_ moves past
 * the value it last saw, and then joins whatever job_ is current. The destructor sets stop_ and
 * bumps generation_ so that every worker, spinning or asleep, leaves its loop.
 */
#include "ncnn/thread_pool.h"

#include <sched.h>

#include <algorithm>

namespace ncnn {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Busy-wait budget between layers before yielding, then sleeping.
constexpr int kSpins = 4000;
constexpr int kYields = 64;

}  // namespace

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

ThreadPool::ThreadPool(int threads) {
  // The count starts at 1 because the calling thread is the pool's first thread: threads=4 makes
  // three workers, and threads of 0 or less makes none.
  for (int i = 1; i < std::max(threads, 1); i++) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::run_chunks(Job& job) {
  for (;;) {
    int c = job.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= job.chunks) return;
    // Chunk c covers [n*c/chunks, n*(c+1)/chunks), computed in 64 bits so that n*c cannot
    // overflow. With n=10 and chunks=4 the chunks are 0-2, 2-5, 5-7 and 7-10.
    int begin = static_cast<int>(static_cast<long long>(job.n) * c / job.chunks);
    int end = static_cast<int>(static_cast<long long>(job.n) * (c + 1) / job.chunks);
    if (begin < end) (*job.fn)(begin, end);
    job.done.fetch_add(1, std::memory_order_release);
  }
}

void ThreadPool::work() {
  unsigned seen = 0;
  for (;;) {
    bool changed = false;
    for (int i = 0; i < kSpins && !changed; i++) {
      changed = generation_.load(std::memory_order_acquire) != seen;
      if (!changed) cpu_relax();
    }
    for (int i = 0; i < kYields && !changed; i++) {
      changed = generation_.load(std::memory_order_acquire) != seen;
      if (!changed) sched_yield();
    }
    Job* job = nullptr;
    {
      std::unique_lock lock(mu_);
      if (!changed) {
        sleepers_++;
        wake_.wait(lock, [&] { return generation_.load() != seen || stop_; });
        sleepers_--;
      }
      if (stop_) return;
      seen = generation_.load();
      job = job_;
      // This is counted under mu_, so once parallel_for has cleared job_ under the same lock, no
      // worker can newly enter the stack Job it is about to release.
      if (job) job->users.fetch_add(1, std::memory_order_relaxed);
    }
    if (job) {
      run_chunks(*job);
      job->users.fetch_sub(1, std::memory_order_release);
    }
  }
}

void ThreadPool::parallel_for(int n, const std::function<void(int, int)>& fn) {
  if (n <= 0) return;
  if (n == 1 || workers_.empty()) {
    fn(0, n);
    return;
  }
  Job job;
  job.fn = &fn;
  job.n = n;
  job.chunks = std::min(n, threads() * 4);
  {
    std::lock_guard lock(mu_);
    job_ = &job;
    generation_.fetch_add(1, std::memory_order_release);
    if (sleepers_) wake_.notify_all();
  }
  run_chunks(job);
  for (int i = 0; job.done.load(std::memory_order_acquire) < job.chunks; i++) {
    if (i < kSpins) {
      cpu_relax();
    } else {
      sched_yield();
    }
  }
  {
    std::lock_guard lock(mu_);
    // job_ is withdrawn before users is waited out because job lives in this stack frame. A worker
    // still inside it must leave before the frame goes away.
    job_ = nullptr;
  }
  while (job.users.load(std::memory_order_acquire) != 0) cpu_relax();
}

}  // namespace ncnn
