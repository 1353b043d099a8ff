// Worker threads of one net. parallel_for runs fn over [0, n) in contiguous chunks that the
// calling thread and the workers take in turn, so a worker that is slow to wake (a busy
// machine) only does less of the work. Called by one thread at a time (the net's user).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ncnn {

// Processors this process may run on (its CPU affinity), at least 1.
int usable_cpus();

class ThreadPool {
 public:
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // fn(begin, end) over n items; returns when every item is done.
  void parallel_for(int n, const std::function<void(int, int)>& fn);

 private:
  struct Job {
    const std::function<void(int, int)>* fn = nullptr;
    int n = 0;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<int> users{0};  // workers inside the job
  };
  static void run_chunks(Job& job);
  void work();

  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable wake_;
  Job* job_ = nullptr;  // guarded by mu_
  std::atomic<unsigned> generation_{0};
  int sleepers_ = 0;   // guarded by mu_
  bool stop_ = false;  // guarded by mu_
};

}  // namespace ncnn
