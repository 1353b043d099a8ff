/*
 * Provides the single real clock, built on first use, which reports system_clock time.
 */
#include "core/base/clock.h"

namespace qs::core {

namespace {
class RealClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace qs::core
