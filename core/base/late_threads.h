// Threads whose work may outlast the one who asked for it: a capture replaced by a later event,
// a reader that lost the race to another. Each is joined once it has ended, the rest when the
// holder goes or is told to wait for them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::core {

class LateThreads {
 public:
  LateThreads() = default;
  LateThreads(const LateThreads&) = delete;
  LateThreads& operator=(const LateThreads&) = delete;
  ~LateThreads() { JoinAll(); }

  // fn on a thread of its own; the threads that have ended since are joined first.
  void Run(std::function<void()> fn);
  // Waits for every thread still held.
  void JoinAll();
  // Threads held, ended or not.
  size_t Held();

 private:
  struct Late {
    std::thread T;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::mutex mu_;
  std::vector<Late> all_;
};

}  // namespace qs::core
