#include "db/util/calendar.h"

#include <fmt/format.h>

namespace kr {

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(std::int64_t y, std::uint32_t m) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

bool is_valid_date(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  return y >= kMinCalendarYear && y <= kMaxCalendarYear && d >= 1 && d <= days_in_month(y, m);
}

// Howard Hinnant's days-from-civil / civil-from-days, over 400-year eras so
// that negative years need no special case.
std::int64_t days_from_civil(const CalendarDate& date) {
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = date.month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<CalendarDate> civil_from_days(std::int64_t days) {
  // Far beyond the range on either side: refuse before the arithmetic could
  // overflow.
  constexpr std::int64_t kLimit = 200000000;
  if (days > kLimit || days < -kLimit) return std::nullopt;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < kMinCalendarYear || y > kMaxCalendarYear) return std::nullopt;
  return CalendarDate{static_cast<std::int32_t>(y), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d)};
}

std::string date_text(const CalendarDate& d) {
  if (d.year >= 0 && d.year <= 9999) return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  return fmt::format("{:+05}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string day_after_bound(const CalendarDate& last) {
  const auto next = civil_from_days(days_from_civil(last) + 1);
  if (next && next->year >= 0 && next->year <= 9999) return date_text(*next);
  CalendarDate past = last;
  past.day = 32;
  return date_text(past);
}

std::optional<CalendarDate> date_add_duration(const CalendarDate& date, std::int64_t seconds, std::uint32_t nanoseconds) {
  // A negative duration with a sub-second part is stored one second further
  // from zero; its whole seconds toward zero are one more.
  const std::int64_t whole_seconds = seconds < 0 && nanoseconds > 0 ? seconds + 1 : seconds;
  const std::int64_t days = whole_seconds / 86400;  // C++ division cuts toward zero
  return civil_from_days(days_from_civil(date) + days);
}

}  // namespace kr
