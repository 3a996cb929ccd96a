/*
 * Turns an RFC 3339 text into a UTC time point by reading the date and time at fixed positions,
 * then an optional fraction, then a mandatory zone. Calendar and clock ranges are checked only
 * after the whole text has matched, and a failure at any step gives nullopt.
 */
#include "app/server/rfc3339.h"

namespace kr::app::server {
namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<SystemTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // Twenty characters is the shortest full form, 19 of date and time and one of zone, so the
  // direct indexes here stay in range.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  std::size_t i = 19;
  std::chrono::nanoseconds frac{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::int64_t scale = 100000000, ns = 0;
    std::size_t start = i;
    // The first digit is worth 100000000 ns, so ".123" gives 123000000. After nine digits the
    // scale is 0: further digits are accepted but add nothing.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ns += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
    frac = std::chrono::nanoseconds(ns);
  }
  if (i >= s.size()) return std::nullopt;
  int offset_min = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om))
      return std::nullopt;
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // Second 60 is let through as a leap second and rolls over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  // The offset is subtracted to reach UTC: 10:00 at +02:00 has offset 120 and becomes 08:00.
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
            std::chrono::seconds(se) - std::chrono::minutes(offset_min);
  return std::chrono::time_point_cast<SystemTime::duration>(tp + frac);
}

}  // namespace kr::app::server
