// An injectable wall clock: the vocabulary book, caches and anything that stores times take
// one so that tests can drive days and time zones. Safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>

namespace qs::core {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The real clock, shared.
const Clock& SystemClock();

// A clock that only moves when told to.
class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{}) : ns_(start.time_since_epoch().count()) {}
  TimePoint Now() const override { return TimePoint(TimePoint::duration(ns_.load())); }
  void Set(TimePoint t) { ns_.store(t.time_since_epoch().count()); }
  void Advance(std::chrono::system_clock::duration d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<TimePoint::rep> ns_;
};

}  // namespace qs::core
