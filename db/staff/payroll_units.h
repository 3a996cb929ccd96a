#pragma once
// What a payroll line is worth before allowances and deductions: the units
// of one employee over a range of days by pay basis, the employment dates
// those units are bounded by, and the numbering of periods.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/staff/staff_time.h"
#include "db/util/calendar.h"

namespace kr::staff {

// One closed attendance entry as stored (RFC 3339 texts).
struct ClockedStretch {
  std::string clockIn;
  std::string clockOut;
};

// Units worked from `start` to `end` (both included):
//   "hourly"  whole seconds of each readable entry whose clock-out is not
//             before its clock-in and whose local clock-in day is in range,
//             over 3600;
//   "daily"   the distinct local clock-in days of those entries;
//   "monthly" for each month the range touches between the later of start
//             and hire and the earlier of end and the last day of
//             employment, the days covered over the days of the month;
//   anything else 0. Nothing is rounded.
double pay_units_compute(std::string_view basis, const CalendarDate& start, const CalendarDate& end,
                         const std::vector<ClockedStretch>& entries, const CalendarDate& hire,
                         const std::optional<CalendarDate>& leave);

// The same over entries already read as instants (a clock-out that did not
// read is left out by the caller).
struct ClockedInstants {
  Instant in;
  Instant out;
};
double pay_units_compute(std::string_view basis, const CalendarDate& start, const CalendarDate& end,
                         const std::vector<ClockedInstants>& entries, const CalendarDate& hire,
                         const std::optional<CalendarDate>& leave);

struct EmploymentDates {
  CalendarDate hire;
  std::optional<CalendarDate> leave;
};

// The hire date (the fallback when missing or unreadable) and the last day
// of employment (none when missing or unreadable). Never fails.
EmploymentDates employment_dates_parse(const std::optional<std::string>& start, const std::optional<std::string>& end,
                                       const CalendarDate& fallback);

// The local calendar day of an instant, as days since 1970-01-01.
std::int64_t local_day_number(const Instant& t);

// A "%Y-%m-%d" date text, or none.
std::optional<CalendarDate> read_date(std::string_view text);

// The next period number of a year, "PAY-<year>-" and one more than the
// largest sequence among `existing` (a rest of digits after an optional
// "+"; anything else does not count), at least four digits.
// "Numérotation de paie épuisée" after the largest 64-bit sequence.
std::string payroll_period_number_next(std::string_view year, const std::vector<std::string>& existing);

// A line's pay (its base, then its base with its allowances) within the
// amount bound: a rate and a bonus each within it can still give a pay
// beyond it, which no expense may book. Refuses with the bound's text.
void require_pay_in_bounds(double base_pay, double allowances);

}  // namespace kr::staff
