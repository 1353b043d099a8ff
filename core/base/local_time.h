// Wall-clock times as the stored files write them (RFC 3339 with the local offset) and local
// calendar dates. Calendar days are counted by date, never as 24-hour steps, so a day across a
// daylight-saving change is still one day. Uses the process time zone (TZ); any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qs::core {

using Time = std::chrono::system_clock::time_point;

// "Never": sorts before every real time and is written as "0001-01-01T00:00:00Z".
inline constexpr Time kZeroTime = Time::min();

// "2026-03-08T09:30:00.25-04:00": fractional seconds without trailing zeros, local offset
// ("Z" where the local offset is zero).
std::string FormatRFC3339(Time t);
// Accepts any offset and fraction; a time before the representable range gives kZeroTime.
std::optional<Time> ParseRFC3339(std::string_view text);

// The local calendar date of a time.
std::chrono::year_month_day LocalDate(Time t);
// "2026-03-08".
std::string DateKey(std::chrono::year_month_day d);

}  // namespace qs::core
