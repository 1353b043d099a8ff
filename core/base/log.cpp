/*
 * Sends log lines one at a time under a single mutex: to the installed sink as they are, otherwise
 * to stderr behind a local timestamp.
 */
#include "core/base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace qs::core {

namespace {
std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}
LogSink& Sink() {
  static LogSink sink;
  return sink;
}
}  // namespace

// Returns the previous sink so the caller can restore it; passing an empty sink returns output to
// stderr.
LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(LogMutex());
  LogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

// The sink runs with the lock held, so it must not log itself.
void LogLine(std::string_view line) {
  std::lock_guard lock(LogMutex());
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(line.size()), line.data());
}

}  // namespace qs::core
