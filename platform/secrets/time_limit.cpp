/*
 * Wraps a SecretStore so each call becomes a job on one detached worker thread, while the caller
 * waits at most the limit on a per-call Slot. The Queue is shared by the wrapper and the thread.
 * Each Slot is shared by the caller and the job, so whichever finishes last frees it. The
 * destructor only sets stop; the worker still runs any queued jobs and exits once the queue is
 * empty.
 */
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/secrets/secret_store.h"

namespace qs::platform {

namespace {

constexpr const char* kNoAnswer = "系统密钥环没有响应";

// The worker's queue, shared with its thread so that a store stuck in a call never holds up
// whoever drops the last handle (the thread is detached).
struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stop = false;
};

class TimedStore : public SecretStore {
 public:
  TimedStore(std::shared_ptr<SecretStore> store, std::chrono::milliseconds limit, core::ContextPtr until)
      : store_(std::move(store)), limit_(limit), until_(std::move(until)), q_(std::make_shared<Queue>()) {
    // The lock is held only while taking a job and released while it runs, so callers can queue
    // more meanwhile. The thread returns only when stop is set and no jobs remain.
    std::thread([q = q_] {
      std::unique_lock lock(q->mu);
      for (;;) {
        q->cv.wait(lock, [&] { return q->stop || !q->jobs.empty(); });
        if (q->jobs.empty()) return;
        auto job = std::move(q->jobs.front());
        q->jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
      }
    }).detach();
  }
  ~TimedStore() override {
    {
      std::lock_guard lock(q_->mu);
      q_->stop = true;
    }
    q_->cv.notify_all();
  }

  core::Result<std::string> Get(std::string_view key) override {
    return call<std::string>([key = std::string(key)](SecretStore& s) { return s.Get(key); });
  }
  core::Status Set(std::string_view key, std::string_view secret) override {
    return call<void>([key = std::string(key), secret = std::string(secret)](SecretStore& s) {
      return s.Set(key, secret);
    });
  }
  core::Status Delete(std::string_view key) override {
    return call<void>([key = std::string(key)](SecretStore& s) { return s.Delete(key); });
  }

 private:
  template <class T>
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::expected<T, core::Error>> value;
    bool abandoned = false;
  };

  template <class T>
  std::expected<T, core::Error> call(std::function<std::expected<T, core::Error>(SecretStore&)> fn) {
    auto slot = std::make_shared<Slot<T>>();
    {
      std::lock_guard lock(q_->mu);
      // The job owns copies of store_ and slot. A call whose caller already timed out still has
      // both alive when it runs, and its result lands in a slot nobody reads.
      q_->jobs.push_back([store = store_, slot, fn = std::move(fn)] {
        auto r = fn(*store);
        std::lock_guard l(slot->mu);
        slot->value = std::move(r);
        slot->cv.notify_all();
      });
    }
    q_->cv.notify_all();
    int listener = -1;
    if (until_) {
      // Cancellation sets abandoned and wakes the waiter at once, instead of leaving it to wait
      // out the limit.
      listener = until_->OnCancel([slot] {
        std::lock_guard l(slot->mu);
        slot->abandoned = true;
        slot->cv.notify_all();
      });
    }
    std::unique_lock lock(slot->mu);
    const bool answered = slot->cv.wait_for(lock, limit_, [&] { return slot->value || slot->abandoned; });
    std::optional<std::expected<T, core::Error>> value = std::move(slot->value);
    const bool abandoned = slot->abandoned;
    lock.unlock();
    if (until_) until_->RemoveListener(listener);
    // A value that arrived wins even if cancellation fired too. Canceled is chosen only when the
    // wait ended on abandonment with no value; otherwise the limit ran out. Example: a limit of 50
    // ms and a store taking 300 ms leaves no value, so the result is Timeout.
    if (value) return std::move(*value);
    if (answered && abandoned) return core::Fail(core::kCanceledText, core::ErrorKind::Canceled);
    return core::Fail(kNoAnswer, core::ErrorKind::Timeout);
  }

  std::shared_ptr<SecretStore> store_;
  std::chrono::milliseconds limit_;
  core::ContextPtr until_;
  std::shared_ptr<Queue> q_;
};

}  // namespace

std::shared_ptr<SecretStore> WithTimeLimit(std::shared_ptr<SecretStore> store,
                                           std::chrono::milliseconds limit, core::ContextPtr until) {
  return std::make_shared<TimedStore>(std::move(store), limit, std::move(until));
}

}  // namespace qs::platform
