/*
 * Implements contexts as a tree. Make gives each child the earlier of the two deadlines, holds its
 * parent, and registers a parent listener that cancels the child; the destructor removes that
 * listener again. Finish records only the first reason, wakes waiters and runs the listeners it
 * took. Err reports that reason, or else compares the steady clock with the deadline.
 */
#include "core/base/context.h"

#include <vector>

namespace qs::core {

ContextPtr Context::Background() {
  static ContextPtr bg(new Context());
  return bg;
}

std::pair<ContextPtr, CancelFunc> Context::Make(const ContextPtr& parent,
                                                std::optional<Clock::time_point> deadline) {
  ContextPtr child(new Context());
  if (parent) {
    // Keeps the parent's deadline when the child has none or a later one: a parent due in 2 s and
    // a child asking for 5 s gives 2 s.
    if (parent->deadline_ && (!deadline || *parent->deadline_ < *deadline)) deadline = parent->deadline_;
    child->parent_ = parent;
    std::weak_ptr<Context> weak = child;
    child->parentListener_ = parent->OnCancel([weak] {
      if (auto c = weak.lock()) c->Finish(ErrorKind::Canceled);
    });
  }
  child->deadline_ = deadline;
  std::weak_ptr<Context> weak = child;
  // The cancel function and the parent listener hold only weak pointers, so neither keeps a
  // dropped child alive.
  return {child, [weak] {
            if (auto c = weak.lock()) c->Cancel();
          }};
}

std::pair<ContextPtr, CancelFunc> Context::WithCancel(const ContextPtr& parent) {
  return Make(parent, std::nullopt);
}

std::pair<ContextPtr, CancelFunc> Context::WithDeadline(const ContextPtr& parent,
                                                        Clock::time_point deadline) {
  return Make(parent, deadline);
}

std::pair<ContextPtr, CancelFunc> Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return Make(parent, Clock::now() + timeout);
}

Context::~Context() {
  if (parent_) parent_->RemoveListener(parentListener_);
}

bool Context::Done() const {
  return Err().has_value();
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(mu_);
  if (done_) {
    return Error(*done_ == ErrorKind::Canceled ? kCanceledText : kDeadlineText, *done_);
  }
  if (deadline_ && Clock::now() >= *deadline_) return Error(kDeadlineText, ErrorKind::DeadlineExceeded);
  return std::nullopt;
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(mu_);
  auto until = Clock::now() + timeout;
  if (deadline_ && *deadline_ < until) until = *deadline_;
  // Sleeps until cancellation, the timeout or the deadline, whichever comes first. Done then
  // rechecks, so a deadline reached while waiting counts as done.
  cv_.wait_until(lock, until, [&] { return done_.has_value(); });
  lock.unlock();
  return Done();
}

int Context::OnCancel(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!done_ || *done_ != ErrorKind::Canceled) {
      int id = nextId_++;
      listeners_.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void Context::RemoveListener(int id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void Context::Finish(ErrorKind why) {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = why;
    for (auto& [id, fn] : listeners_) run.push_back(std::move(fn));
    listeners_.clear();
  }
  cv_.notify_all();
  // Listeners run after the lock is released, so one that cancels a child or calls back into this
  // context does not deadlock on mu_.
  for (auto& fn : run) fn();
}

}  // namespace qs::core
