#pragma once
// Calendar dates of the proleptic Gregorian calendar, as business dates are
// written ("%Y-%m-%d"), and the arithmetic the database functions do on them.
//
// The calendar's range is the years -262144 to 262143: dates and moments
// outside it are "out of range" for every helper here.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace kr {

inline constexpr std::int32_t kMinCalendarYear = -262144;
inline constexpr std::int32_t kMaxCalendarYear = 262143;

struct CalendarDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..31
  auto operator<=>(const CalendarDate&) const = default;
};

bool is_leap_year(std::int64_t year);
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month);
// A real date of the calendar, within its range.
bool is_valid_date(std::int64_t year, std::uint32_t month, std::uint32_t day);

// Days since 1970-01-01 (negative before it).
std::int64_t days_from_civil(const CalendarDate& d);
// The date of a day count, absent outside the calendar's range.
std::optional<CalendarDate> civil_from_days(std::int64_t days);

// "YYYY-MM-DD"; a year outside 0..9999 is written with its sign and at
// least four digits ("+10000-01-01", "-0001-12-31").
std::string date_text(const CalendarDate& d);

// The text below which every timestamp ("YYYY-MM-DDT…") of `last` and of
// the days before it sorts, bytewise and under any collation: the next
// day's date, or for the last day of 9999, whose next day writes as
// "+10000-01-01" (below every timestamp), its day 32.
std::string day_after_bound(const CalendarDate& last);

// The date moved by the whole days of a signed duration given as seconds and
// a sub-second part of 0..999,999,999 nanoseconds (a negative duration with
// nanoseconds is one second shorter in magnitude: -1.5 s is seconds = -2,
// nanoseconds = 500,000,000). Whole days are the seconds divided by 86400,
// cut toward zero. Absent when the result leaves the calendar's range.
std::optional<CalendarDate> date_add_duration(const CalendarDate& date, std::int64_t seconds, std::uint32_t nanoseconds = 0);

}  // namespace kr
