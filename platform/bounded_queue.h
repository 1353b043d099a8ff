// A fixed-capacity queue between threads. Senders never wait: a full queue drops the value.
// Receivers may wait with a time limit, or with none and a stop condition that Wake() makes them
// look at. Closing ends every wait and refuses further values, so that a receiving loop can end.
#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace qs::platform {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // False when the queue is full and the value was dropped.
  bool TrySend(T v) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(v));
    }
    cv_.notify_one();
    return true;
  }

  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    return PopLocked();
  }

  std::optional<T> Receive(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return closed_ || !items_.empty(); });
    return PopLocked();
  }

  // Waits with no time limit until a value arrives, the queue is closed, or stop() holds; stop()
  // is asked at the start and after each Wake().
  template <std::predicate Stop>
  std::optional<T> Receive(Stop stop) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty() || stop(); });
    return PopLocked();
  }
  // Makes every waiting receiver ask its stop condition again. Taking the lock first means a
  // receiver between its check and its wait cannot miss it.
  void Wake() {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  std::optional<T> PopLocked() {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace qs::platform
