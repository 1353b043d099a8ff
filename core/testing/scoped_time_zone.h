// For tests: sets the process time zone (TZ) for one scope and restores the old one after.
// Not thread-safe: only for a test's own thread while no other thread reads local time.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qs::core {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  static void Set(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

  // New York rules without needing tzdata: summer time from the second Sunday of March to
  // the first Sunday of November.
  static constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

 private:
  std::optional<std::string> old_;
};

}  // namespace qs::core
