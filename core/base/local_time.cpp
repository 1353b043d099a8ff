/*
 * Converts between time points and RFC 3339 text in the process time zone, using localtime_r for
 * fields and offset. kZeroTime is handled separately in both directions. Parsing checks fixed
 * positions first, then the variable-length fraction and offset, then calendar validity, and
 * finally clamps to the time-point range.
 */
#include "core/base/local_time.h"

#include <fmt/format.h>

#include <ctime>

namespace qs::core {

namespace {

using namespace std::chrono;

// The text written for kZeroTime, so that this value round-trips without going through localtime.
constexpr std::string_view kZeroText = "0001-01-01T00:00:00Z";

struct Split {
  int64_t sec;   // seconds since the epoch, floored
  int64_t nsec;  // 0 .. 999999999
};

// Floors negative times so nsec is never negative. For example, -1.5 s gives ns = -1500000000,
// first sec -1 and nsec -500000000, then sec -2 and nsec 500000000.
Split SplitTime(Time t) {
  const int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t sec = ns / 1'000'000'000;
  int64_t nsec = ns % 1'000'000'000;
  if (nsec < 0) {
    nsec += 1'000'000'000;
    sec -= 1;
  }
  return {sec, nsec};
}

// tm_gmtoff in the result carries the zone's offset for that instant, which FormatRFC3339 uses.
std::tm LocalTm(int64_t sec) {
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(sec);
  ::localtime_r(&tt, &tm);
  return tm;
}

// Reads exactly n decimal digits at pos. It returns false if they run past the end or any is not a
// digit, and leaves out untouched on failure.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string FormatRFC3339(Time t) {
  if (t == kZeroTime) return std::string(kZeroText);
  const Split s = SplitTime(t);
  const std::tm tm = LocalTm(s.sec);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (s.nsec != 0) {
    // Nine digits with trailing zeros trimmed: 250 ms gives 250000000, which becomes 25; 1 ns
    // stays 000000001.
    std::string frac = fmt::format("{:09}", s.nsec);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  const long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    const long a = off < 0 ? -off : off;
    // An offset of -14400 seconds gives -04:00. Seconds in the offset are dropped.
    out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  return out;
}

std::optional<Time> ParseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length check runs before any indexing past the year, so s[19] exists when read below.
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) || s[13] != ':' ||
      !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  size_t pos = 19;
  int64_t nsec = 0;
  if (s[pos] == '.') {
    ++pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond the ninth are consumed but ignored, which truncates rather than rounds.
      if (n < 9) nsec = nsec * 10 + (s[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return std::nullopt;
    // Scales to nanoseconds: .25 has n = 2, so 25 becomes 250000000.
    for (int i = n; i < 9; ++i) nsec *= 10;
  }
  int64_t off = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // Needs the +hh:mm shape; in +0800 the character at pos + 3 is not a colon.
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // Subtracting the offset below turns local time into UTC: 20:00+08:00 becomes 12:00Z.
    off = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the offset, such as trailing junk, is rejected.
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ymd.ok() rejects days such as February 30. A seconds value of 60 is accepted and simply
  // carries into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  const int64_t sec =
      int64_t{sys_days(ymd).time_since_epoch().count()} * 86400 + h * 3600 + mi * 60 + se - off;
  // Nanosecond time points cover about 1678 to 2261.
  constexpr int64_t kMinSec = duration_cast<seconds>(Time::min().time_since_epoch()).count() + 1;
  constexpr int64_t kMaxSec = duration_cast<seconds>(Time::max().time_since_epoch()).count() - 1;
  // Out-of-range times clamp instead of failing: year 1200 gives kZeroTime.
  if (sec < kMinSec) return kZeroTime;
  if (sec > kMaxSec) return Time::max();
  return Time(duration_cast<Time::duration>(seconds(sec) + nanoseconds(nsec)));
}

year_month_day LocalDate(Time t) {
  // kZeroTime maps to year 1 without calling localtime.
  if (t == kZeroTime) return year_month_day{year{1}, January, day{1}};
  const std::tm tm = LocalTm(SplitTime(t).sec);
  return year_month_day{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                        day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string DateKey(year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

}  // namespace qs::core
