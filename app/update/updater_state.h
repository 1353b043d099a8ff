// What the self-updater remembers between runs ("updater.json" in the user data folder) and
// when it checks next. Pure apart from the file functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/local_time.h"

namespace qs::app {

struct UpdaterState {
  std::optional<bool> automaticChecks{};  // absent: on
  bool automaticDownloads = false;
  std::string skippedVersion{};
  core::Time lastCheck = core::kZeroTime;

  bool checksOn() const { return automaticChecks.value_or(true); }
  bool operator==(const UpdaterState&) const = default;
};

// Keys left out when they hold their default.
std::string EncodeUpdaterState(const UpdaterState& s);
// A missing or unreadable file gives the defaults; a value of the wrong type is ignored.
UpdaterState DecodeUpdaterState(std::string_view json);
UpdaterState LoadUpdaterState(const std::string& path);
// Through a temporary sibling and a rename.
core::Status SaveUpdaterState(const std::string& path, const UpdaterState& s);

inline constexpr std::chrono::hours kCheckInterval{24};
inline constexpr std::chrono::hours kRetryCap{1};
inline constexpr std::chrono::seconds kMinCheckDelay{10};

// When the next automatic check is due: the last check (or now, when that lies in the future)
// plus the interval; after a failure no earlier than the failure plus the smaller of the
// interval and an hour; never less than ten seconds from now.
core::Time nextCheckTime(const UpdaterState& s, core::Time now, std::chrono::seconds interval,
                         std::optional<core::Time> lastFailure);

// The due time of the next automatic check, made once and kept while what it was made from
// stays the same: made again at every wake-up, the ten-second minimum would push it away for
// ever. One task uses it.
class CheckSchedule {
 public:
  core::Time due(const UpdaterState& s, core::Time now, std::chrono::seconds interval,
                 std::optional<core::Time> lastFailure);
  // After a check: the next call makes the due time again.
  void reset() { made_ = false; }

 private:
  bool made_ = false;
  core::Time lastCheck_ = core::kZeroTime, due_ = core::kZeroTime;
  std::optional<core::Time> failure_;
  std::chrono::seconds interval_{0};
};

}  // namespace qs::app
