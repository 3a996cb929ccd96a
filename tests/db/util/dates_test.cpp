// Time-stamp texts, dates read with a format, and days added to dates.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "db/error.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/timestamp_text.h"

namespace kr {
namespace {

// Checks time-stamp texts, dates read with a format and dates moved by a duration, down to the day
// counts that turn a date into a number and back. Each part reports failure its own way:
// parse_timestamp_text returns its input unchanged, parse_date_with_format throws Error, and
// date_add_duration returns no value. Results are mostly compared as date_text, which puts a sign
// on years before 0 or past 9999.
TEST(ParseTimestampText, WholeSecondsBecomeRfc3339AndAnythingElseStays) {
  // Whole seconds split into days and a time of day: 1700000000 is 19675 days and 80000 seconds,
  // so 22:13:20. Negative values round down to the earlier day, so -1 is the last second of 1969.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "1970-01-01T00:00:00+00:00"},
      {"-1", "1969-12-31T23:59:59+00:00"},
      {"+86400", "1970-01-02T00:00:00+00:00"},
      {"1700000000", "2023-11-14T22:13:20+00:00"},
      {"951782400", "2000-02-29T00:00:00+00:00"},
      {"-62135596800", "0001-01-01T00:00:00+00:00"},
      {"-62135596801", "0000-12-31T23:59:59+00:00"},
      {"-62167219201", "-0001-12-31T23:59:59+00:00"},
      {"253402300800", "+10000-01-01T00:00:00+00:00"},
      {"00042", "1970-01-01T00:00:42+00:00"},
      // unchanged: not a whole number, or not a moment of the calendar
      {"-", "-"},
      {"+", "+"},
      {"", ""},
      {"2024-03-01", "2024-03-01"},
      {"2024-03-01T10:00:00.000Z", "2024-03-01T10:00:00.000Z"},
      {" 12", " 12"},
      {"12 ", "12 "},
      {"1.5", "1.5"},
      {"+-1", "+-1"},
      {"--1", "--1"},
      {"9223372036854775807", "9223372036854775807"},    // far beyond the calendar
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},    // beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_text(c.in), c.out) << c.in;
}

// Puts dates and refusals into one text that the table can compare. Only Error is caught, so any
// other exception fails the test.
std::string parse_or_error(const char* text, const char* format) {
  try {
    return date_text(parse_date_with_format(text, format));
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(ParseDateWithFormat, ReadsTheWholeTextOrFails) {
  // Fields that name the same thing must agree: day 060 of 2024 is 29 February (31 + 29), so it
  // conflicts with 1 March. A day takes at most two digits, so "011" leaves a 1 as trailing input.
  // Two-digit years fall in different centuries: 99 is 1999 and 05 is 2005. A year and month
  // without a day are not enough for a date.
  struct Case {
    const char* text;
    const char* format;
    const char* want;
  } cases[] = {
      {"2024-02-29", "%Y-%m-%d", "2024-02-29"},
      {"2024-3-5", "%Y-%m-%d", "2024-03-05"},
      {"0999-12-31", "%Y-%m-%d", "0999-12-31"},
      {"+12345-01-01", "%Y-%m-%d", "+12345-01-01"},
      {"-0044-03-15", "%Y-%m-%d", "-0044-03-15"},
      {"2024-06-30", "%F", "2024-06-30"},
      {"31/12/99", "%d/%m/%y", "1999-12-31"},
      {"01/01/05", "%d/%m/%y", "2005-01-01"},
      {"5 mars", "%e mars", "error: input is not enough for unique date and time"},
      {" 5 June 2024", "%e %B %Y", "2024-06-05"},
      {"5 jun 2024", "%d %b %Y", "2024-06-05"},
      {"2024 060", "%Y %j", "2024-02-29"},
      {"2023 366", "%Y %j", "error: input is out of range"},
      {"2024-02-29 060", "%Y-%m-%d %j", "2024-02-29"},
      {"2024-03-01 060", "%Y-%m-%d %j", "error: no possible date and time matching input"},
      {"100%2024-01-02", "100%%%F", "2024-01-02"},
      // failures
      {"2023-02-29", "%Y-%m-%d", "error: input is out of range"},
      {"2024-13-01", "%Y-%m-%d", "error: input is out of range"},
      {"2024-00-10", "%Y-%m-%d", "error: input is out of range"},
      {"2024-04-31", "%Y-%m-%d", "error: input is out of range"},
      {"2024-01-01x", "%Y-%m-%d", "error: trailing input"},
      {"2024-01-011", "%Y-%m-%d", "error: trailing input"},
      {"2024-01", "%Y-%m-%d", "error: premature end of input"},
      {"", "%Y-%m-%d", "error: premature end of input"},
      {"2024/01/01", "%Y-%m-%d", "error: input contains invalid characters"},
      {"abcd-01-01", "%Y-%m-%d", "error: input contains invalid characters"},
      {"2024-01", "%Y-%m", "error: input is not enough for unique date and time"},
      {"2024-01-01", "%Y-%m-%q", "error: bad or unsupported format string"},
      {"2024-01-01", "%Y-%m-%d%", "error: bad or unsupported format string"},
      {"+300000-01-01", "%Y-%m-%d", "error: input is out of range"},
      {"2024-01-01 2025", "%Y-%m-%d %Y", "error: no possible date and time matching input"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_or_error(c.text, c.format), c.want) << c.text << " / " << c.format;
}

TEST(DateAddDuration, WholeDaysCutTowardZero) {
  // The day before a leap day: one day more gives 29 February, two give 1 March, and 366 days
  // reach 28 February 2025.
  const CalendarDate d{2024, 2, 28};
  // The nanoseconds count forward from the seconds even when those are negative. So -86400 with
  // half a second is -86399.5 s, less than a full day back, and the date stays.
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* want;
  } cases[] = {
      {0, 0, "2024-02-28"},
      {86400, 0, "2024-02-29"},
      {2 * 86400, 0, "2024-03-01"},
      {86399, 999999999, "2024-02-28"},      // not a whole day
      {-86399, 0, "2024-02-28"},             // cut toward zero, not down
      {-86400, 0, "2024-02-27"},
      {-86401, 500000000, "2024-02-27"},     // -86400.5 s: -86400 whole seconds, one day back
      {-86400, 500000000, "2024-02-28"},     // -86399.5 s
      {-86401, 0, "2024-02-27"},
      {366LL * 86400, 0, "2025-02-28"},
  };
  for (const auto& c : cases) {
    const auto got = date_add_duration(d, c.seconds, c.nanos);
    // Stops the test here when there is no date, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.seconds;
    EXPECT_EQ(date_text(*got), c.want) << c.seconds << "s " << c.nanos << "ns";
  }
}

TEST(DateAddDuration, AbsentOutsideTheCalendar) {
  const CalendarDate bc{-1, 12, 31};
  // The distance is taken from the day counts and is negative, so this walks back past year 0 and
  // must land exactly on the chosen date.
  const auto back = date_add_duration(CalendarDate{2024, 2, 28}, (days_from_civil(bc) - days_from_civil({2024, 2, 28})) * 86400);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bc);
  EXPECT_FALSE(date_add_duration(CalendarDate{kMaxCalendarYear, 12, 31}, 86400));
  // One second short of a day adds no day, so the last date of the calendar is still a valid
  // result.
  EXPECT_TRUE(date_add_duration(CalendarDate{kMaxCalendarYear, 12, 31}, 86399));
  EXPECT_FALSE(date_add_duration(CalendarDate{kMinCalendarYear, 1, 1}, -86400));
  // The extreme durations must give no value: the sum with the start date has to be range-checked,
  // not left to overflow.
  EXPECT_FALSE(date_add_duration(CalendarDate{2024, 1, 1}, INT64_MAX));
  EXPECT_FALSE(date_add_duration(CalendarDate{2024, 1, 1}, INT64_MIN, 1));
}

TEST(Calendar, DayCountsRoundTripAcrossTheRange) {
  // The counts include both sides of day 0 (1 January 1970), the leap days 11016 and 19782, the
  // last day of year 9999 at 2932896, and values far out in both directions.
  for (std::int64_t days : {-95999000LL, -719528LL, -1LL, 0LL, 1LL, 11016LL, 19782LL, 2932896LL, 95000000LL}) {
    const auto d = civil_from_days(days);
    ASSERT_TRUE(d) << days;
    EXPECT_EQ(days_from_civil(*d), days);
    EXPECT_TRUE(is_valid_date(d->year, d->month, d->day));
  }
  // Fixed dates are needed beside the round trip, which would also pass if both functions were off
  // by the same number of days.
  EXPECT_EQ(days_from_civil(CalendarDate{1970, 1, 1}), 0);
  EXPECT_EQ(days_from_civil(CalendarDate{2000, 3, 1}), 11017);
  EXPECT_EQ(date_text(CalendarDate{-1, 12, 31}), "-0001-12-31");
  EXPECT_EQ(date_text(CalendarDate{10000, 1, 1}), "+10000-01-01");
}

}  // namespace
}  // namespace kr
