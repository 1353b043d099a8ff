// The one log helper for the diagnostic lines: "2026/12/15 06:30:00 <line>" on standard error.
// Warnings begin with "⚠️" and two spaces; feature lines begin with their tag ("[框选] ...").
// Any thread may log; a test may install a sink to read the lines.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace qs::core {

inline constexpr std::string_view kWarnPrefix = "⚠️  ";

// Writes one line (without its date) to the sink or standard error.
void LogLine(std::string_view line);

// Replaces where lines go; an empty function restores standard error. Returns the old sink.
using LogSink = std::function<void(std::string_view)>;
LogSink SetLogSink(LogSink sink);

template <class... Args>
void Log(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void Warn(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(std::string(kWarnPrefix) + fmt::format(f, std::forward<Args>(args)...));
}

// A line of one feature: Tagged("[框选]", "...") logs "[框选] ...".
template <class... Args>
void Tagged(std::string_view tag, fmt::format_string<Args...> f, Args&&... args) {
  LogLine(std::string(tag) + " " + fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace qs::core
