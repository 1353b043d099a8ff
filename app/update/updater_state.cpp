/*
 * Turns the updater's remembered state into JSON and back, reads and writes it as a file, and
 * works out when the next automatic check is due. Encoding writes only the keys that differ from
 * their defaults. Decoding starts from the defaults and takes a key only when its JSON type
 * matches, so a broken or foreign file gives the defaults instead of an error. nextCheckTime is a
 * pure function of its inputs, and CheckSchedule keeps its result until one of those inputs
 * changes.
 */
#include "app/update/updater_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/base/files.h"

namespace qs::app {

std::string EncodeUpdaterState(const UpdaterState& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Written whenever it is set, false included, because an absent key reads back as on.
  if (s.automaticChecks) j["automaticChecks"] = *s.automaticChecks;
  if (s.automaticDownloads) j["automaticDownloads"] = true;
  if (!s.skippedVersion.empty()) j["skippedVersion"] = s.skippedVersion;
  // The zero time stands for "never checked", so it is left out and decodes back to the zero time.
  if (s.lastCheck != core::kZeroTime) j["lastCheck"] = core::FormatRFC3339(s.lastCheck);
  return j.dump(2) + "\n";
}

UpdaterState DecodeUpdaterState(std::string_view json) {
  UpdaterState s;
  // Parsing without exceptions gives a discarded value on bad input, and that value is not an
  // object, so "not json" falls through to the defaults.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return s;
  if (auto it = j.find("automaticChecks"); it != j.end() && it->is_boolean())
    s.automaticChecks = it->get<bool>();
  if (auto it = j.find("automaticDownloads"); it != j.end() && it->is_boolean())
    s.automaticDownloads = it->get<bool>();
  if (auto it = j.find("skippedVersion"); it != j.end() && it->is_string())
    s.skippedVersion = it->get<std::string>();
  if (auto it = j.find("lastCheck"); it != j.end() && it->is_string()) {
    // A string that does not parse as RFC 3339 leaves lastCheck at the zero time.
    if (auto t = core::ParseRFC3339(it->get<std::string>())) s.lastCheck = *t;
  }
  return s;
}

UpdaterState LoadUpdaterState(const std::string& path) {
  // A few hundred bytes in truth: anything near the bound, or no regular file, is no state of ours.
  auto text = core::ReadDataFile(path, 1 << 20);
  if (!text) return {};
  return DecodeUpdaterState(*text);
}

core::Status SaveUpdaterState(const std::string& path, const UpdaterState& s) {
  return core::writeFileAtomic(path, EncodeUpdaterState(s), 0600);
}

core::Time nextCheckTime(const UpdaterState& s, core::Time now, std::chrono::seconds interval,
                         std::optional<core::Time> lastFailure) {
  // Example: never checked gives a base of now minus the interval, so due is now and then rises to
  // now+10s. A last check 5h in the future is clamped to now, so the check is due a day from now.
  core::Time base = s.lastCheck == core::kZeroTime ? now - interval : std::min(s.lastCheck, now);
  core::Time due = base + interval;
  if (lastFailure) {
    // Example with a 24h interval and a failure just now: retry is 1h, so due becomes now+1h. With
    // a 20min interval the retry is 20min.
    auto retry = std::min<std::chrono::seconds>(interval, kRetryCap);
    due = std::max(due, *lastFailure + retry);
  }
  return std::max(due, now + kMinCheckDelay);
}

core::Time CheckSchedule::due(const UpdaterState& s, core::Time now, std::chrono::seconds interval,
                              std::optional<core::Time> lastFailure) {
  // Recomputed only when an input changes; otherwise the kept due time stands, so waking at now+5s
  // does not move a now+10s due time to now+15s.
  if (!made_ || s.lastCheck != lastCheck_ || lastFailure != failure_ || interval != interval_) {
    due_ = nextCheckTime(s, now, interval, lastFailure);
    lastCheck_ = s.lastCheck;
    failure_ = lastFailure;
    interval_ = interval;
    made_ = true;
  }
  return due_;
}

}  // namespace qs::app
