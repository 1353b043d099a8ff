/*
 * Runs each test under New York time through the fixture's ScopedTimeZone. Instants are built from
 * UTC fields, and the expected text shows the local offset of that date, including across the
 * daylight-saving change.
 */
#include "core/base/local_time.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_time_zone.h"

namespace qs::core {
namespace {

using namespace std::chrono;

class LocalTimeTest : public ::testing::Test {
 protected:
  // Changes the zone partway through a test, after the New York cases have been checked.
  static void UseZone(const char* tz) { ScopedTimeZone::Set(tz); }
  ScopedTimeZone zone_{ScopedTimeZone::kNewYork};
};

Time Utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours(h) + minutes(mi) + seconds(s);
}

// Each case must also parse back to the same instant, so formatting and parsing are checked as a
// pair. January shows -05:00, July -04:00.
TEST_F(LocalTimeTest, FormatsWithTheLocalOffsetOfThatDate) {
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {Utc(2026, 1, 15, 17, 0), "2026-01-15T12:00:00-05:00"},
      {Utc(2026, 7, 1, 16, 0), "2026-07-01T12:00:00-04:00"},
      {Utc(2026, 7, 1, 16, 0) + milliseconds(250), "2026-07-01T12:00:00.25-04:00"},
      {Utc(2026, 7, 1, 16, 0) + nanoseconds(1), "2026-07-01T12:00:00.000000001-04:00"},
      {Utc(1969, 12, 31, 23, 59, 59) + milliseconds(500), "1969-12-31T18:59:59.5-05:00"},
      {kZeroTime, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRFC3339(c.t), c.want);
    EXPECT_EQ(ParseRFC3339(c.want), c.t) << c.want;
  }
  UseZone("UTC0");
  EXPECT_EQ(FormatRFC3339(Utc(2026, 7, 1, 16, 0)), "2026-07-01T16:00:00Z");
}

TEST_F(LocalTimeTest, ParsesAnyOffsetAndRejectsMalformedText) {
  EXPECT_EQ(ParseRFC3339("2026-03-08T20:00:00+08:00"), Utc(2026, 3, 8, 12, 0));
  EXPECT_EQ(ParseRFC3339("2026-03-08T12:00:00.123456789123Z"),
            Utc(2026, 3, 8, 12, 0) + nanoseconds(123456789));
  // Year 1200 lies before the nanosecond range, so it clamps to kZeroTime.
  EXPECT_EQ(ParseRFC3339("1200-01-01T00:00:00Z"), kZeroTime);
  // Each bad string fails a different check: empty, date only, no offset, no such day, space
  // instead of T, empty fraction, offset without a colon, trailing text, hour 25.
  for (const char* bad : {"", "2026-03-08", "2026-03-08T12:00:00", "2026-02-30T12:00:00Z",
                          "2026-03-08 12:00:00Z", "2026-03-08T12:00:00.Z", "2026-03-08T12:00:00+0800",
                          "2026-03-08T12:00:00Zjunk", "2026-03-08T25:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
}

TEST_F(LocalTimeTest, LocalDateFollowsTheZone) {
  // 03:30 UTC on the 9th is still the evening of the 8th in New York (DST began that day).
  EXPECT_EQ(DateKey(LocalDate(Utc(2026, 3, 9, 3, 30))), "2026-03-08");
  EXPECT_EQ(DateKey(LocalDate(Utc(2026, 3, 9, 4, 30))), "2026-03-09");
  // In UTC the same instant already falls on the 9th.
  UseZone("UTC0");
  EXPECT_EQ(DateKey(LocalDate(Utc(2026, 3, 9, 3, 30))), "2026-03-09");
}

}  // namespace
}  // namespace qs::core
