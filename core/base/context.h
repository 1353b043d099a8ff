// Cancellation context with an optional deadline and a parent, shared by every request.
// Any thread may cancel or query a context. Listeners run once, on the cancelling thread;
// a passed deadline is noticed by Done(), Err() and WaitFor(), not by a timer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/base/error.h"

namespace qs::core {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using CancelFunc = std::function<void()>;

inline constexpr const char* kCanceledText = "请求已取消";
inline constexpr const char* kDeadlineText = "请求超时";

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static ContextPtr Background();
  static std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent);
  // The child's deadline is the earlier of its own and its parent's.
  static std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent, Clock::time_point deadline);
  static std::pair<ContextPtr, CancelFunc> WithTimeout(const ContextPtr& parent, Clock::duration timeout);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // True once cancelled (here or in a parent) or past the deadline.
  bool Done() const;
  // The reason once done: kind Canceled or DeadlineExceeded; nothing while running.
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  // Blocks up to `timeout` (and never past the deadline); true when the context is done.
  bool WaitFor(Clock::duration timeout) const;
  // Registers a function to run once when the context is cancelled (right away when it
  // already is). Not called for a deadline that merely passes. Returns an id for Remove.
  int OnCancel(std::function<void()> fn);
  void RemoveListener(int id);

  void Cancel() { Finish(ErrorKind::Canceled); }

 private:
  Context() = default;
  void Finish(ErrorKind why);
  static std::pair<ContextPtr, CancelFunc> Make(const ContextPtr& parent,
                                                std::optional<Clock::time_point> deadline);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<ErrorKind> done_;
  std::optional<Clock::time_point> deadline_;
  std::map<int, std::function<void()>> listeners_;
  int nextId_ = 1;
  // Held, so that a child whose parent nobody else keeps still follows its grandparent.
  ContextPtr parent_;
  int parentListener_ = 0;
};

}  // namespace qs::core
