// Runs jobs one at a time on a thread of its own, with a single waiting slot: a job offered
// while another waits is refused at once. Speech uses it now; the capture layer's worker can
// take its place behind the same interface.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qs::platform {

class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // False when a job is already waiting; the job is then dropped.
  virtual bool TryPost(std::function<void()> job) = 0;
};

class SingleSlotWorker : public JobRunner {
 public:
  SingleSlotWorker();
  ~SingleSlotWorker() override;  // finishes the running job, drops a waiting one
  bool TryPost(std::function<void()> job) override;

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::function<void()>> slot_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qs::platform
