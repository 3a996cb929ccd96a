/*
 * Turns dates, attendance entries and existing period numbers into pay figures without touching
 * the database. The text overload of pay_units_compute reads its entries into instants and hands
 * them to the instant overload, which branches on the pay basis. Dates are compared as serial day
 * numbers, so range checks and month splits are plain integer arithmetic. Unreadable dates and
 * clock texts are left out, while the period numbering and the amount check refuse by calling
 * fail.
 */
#include "db/staff/payroll_units.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <unordered_set>

#include "db/error.h"
#include "db/staff/staff_time.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"

namespace kr::staff {
namespace {

std::int64_t day_number(const CalendarDate& d) { return days_from_civil(d); }

// Clips the range to the employment, then adds one fraction per month. From 16 January to 28
// February of a common year gives 16/31 + 28/28, about 1.516. A hire date after the clipped end
// leaves the loop unentered and gives 0.
double monthly_units(const CalendarDate& start, const CalendarDate& end, const CalendarDate& hire,
                     const std::optional<CalendarDate>& leave) {
  std::int64_t from = std::max(day_number(start), day_number(hire));
  std::int64_t to = day_number(end);
  if (leave && day_number(*leave) < to) to = day_number(*leave);
  double units = 0;
  while (from <= to) {
    const auto d = civil_from_days(from);
    if (!d) break;
    const std::uint32_t days = days_in_month(d->year, d->month);
    const std::int64_t month_end = from + static_cast<std::int64_t>(days - d->day);
    // The + 1 is there because both ends are included: a slice that starts and ends on the same
    // day covers one day.
    const std::int64_t covered = std::min(to, month_end) - from + 1;
    units += static_cast<double>(covered) / static_cast<double>(days);
    from = month_end + 1;
  }
  return units;
}

}  // namespace

// The result depends on the process time zone: a clock-in at 23:30 UTC on 31 January belongs to 1
// February where local time is one hour ahead.
std::int64_t local_day_number(const Instant& t) {
  const std::time_t secs = static_cast<std::time_t>(t.seconds);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return days_from_civil({tm.tm_year + 1900, static_cast<std::uint32_t>(tm.tm_mon + 1),
                          static_cast<std::uint32_t>(tm.tm_mday)});
}

std::optional<CalendarDate> read_date(std::string_view text) {
  try {
    return parse_date_with_format(text, "%Y-%m-%d");
  } catch (const Error&) {
    return std::nullopt;
  }
}

double pay_units_compute(std::string_view basis, const CalendarDate& start, const CalendarDate& end,
                         const std::vector<ClockedInstants>& entries, const CalendarDate& hire,
                         const std::optional<CalendarDate>& leave) {
  if (basis == "monthly") return monthly_units(start, end, hire, leave);
  const bool hourly = basis == "hourly";
  if (!hourly && basis != "daily") return 0;
  const std::int64_t first = day_number(start), last = day_number(end);
  double hours = 0;
  std::unordered_set<std::int64_t> days;
  for (const auto& e : entries) {
    // An entry closed at the very instant it opened passes, so it still makes a day under the
    // daily basis.
    if (e.out < e.in) continue;
    // The clock-in day alone places a stretch: a night shift begun on the last day counts in full,
    // even though it ends past the range.
    const std::int64_t day = local_day_number(e.in);
    if (day < first || day > last) continue;
    if (hourly) hours += hours_between(e.in, e.out);
    else days.insert(day);
  }
  return hourly ? hours : static_cast<double>(days.size());
}

double pay_units_compute(std::string_view basis, const CalendarDate& start, const CalendarDate& end,
                         const std::vector<ClockedStretch>& entries, const CalendarDate& hire,
                         const std::optional<CalendarDate>& leave) {
  std::vector<ClockedInstants> read;
  read.reserve(entries.size());
  for (const auto& e : entries) {
    const auto in = read_rfc3339(e.clockIn);
    const auto out = read_rfc3339(e.clockOut);
    if (in && out) read.push_back({*in, *out});
  }
  return pay_units_compute(basis, start, end, read, hire, leave);
}

// An unreadable end is treated like a missing one, so monthly units then run to the end of the
// range.
EmploymentDates employment_dates_parse(const std::optional<std::string>& start, const std::optional<std::string>& end,
                                       const CalendarDate& fallback) {
  EmploymentDates out{fallback, std::nullopt};
  if (start)
    if (auto d = read_date(*start)) out.hire = *d;
  if (end) out.leave = read_date(*end);
  return out;
}

std::string payroll_period_number_next(std::string_view year, const std::vector<std::string>& existing) {
  const std::string prefix = "PAY-" + std::string(year) + "-";
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t largest = 0;
  for (const auto& n : existing) {
    // A number equal to the bare prefix is dropped here, which keeps rest non-empty for the
    // front() call below.
    if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view rest(n);
    rest.remove_prefix(prefix.size());
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) continue;
    std::uint64_t v = 0;
    bool ok = true;
    for (char ch : rest) {
      if (ch < '0' || ch > '9') {
        ok = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(ch - '0');
      // Tests the bound before multiplying, since unsigned overflow would wrap silently. With v at
      // 1844674407370955161, a digit 5 still fits and a digit 6 does not.
      if (v > (kMax - digit) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + digit;
    }
    if (ok) largest = std::max(largest, v);
  }
  // Adding one to the largest value would wrap to 0 and restart the numbering.
  if (largest == kMax) fail("Numérotation de paie épuisée");
  std::string seq = std::to_string(largest + 1);
  // Without the size test, 4 - seq.size() would wrap for sequences of five digits or more. A
  // largest of 12 gives "0013", and 12345 gives "12346".
  if (seq.size() < 4) seq.insert(0, 4 - seq.size(), '0');
  return prefix + seq;
}

// The base is checked on its own too, because a negative allowance could bring an excessive base
// back within the bound.
void require_pay_in_bounds(double base_pay, double allowances) {
  if (!amount_in_bounds(base_pay) || !amount_in_bounds(base_pay + allowances)) fail(std::string(kAmountOutOfBounds));
}

}  // namespace kr::staff
