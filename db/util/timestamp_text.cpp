/*
 * Converts between time texts and seconds since 1970, using the calendar helpers for the day part
 * and plain arithmetic for the time of day. The RFC 3339 reader checks fixed positions first, then
 * walks the optional fraction and the offset with one index that must end exactly at the end of
 * the text. Both writers round days down, so moments before 1970 keep a time of day from 0 to
 * 86399 seconds.
 */
#include "db/util/timestamp_text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <fmt/format.h>

#include "db/util/calendar.h"

namespace kr {

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n) {
  // A text too short counts as a mismatch, so callers may ask about positions past its end.
  if (s.size() < at + n) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
// Checks nothing itself: the range must have passed digits() first.
int number(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool read_whole_seconds(std::string_view text, std::int64_t& out) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);  // from_chars takes "-" only
  if (digits.empty()) return false;
  const std::size_t first_digit = digits.front() == '-' ? 1 : 0;
  if (digits.size() == first_digit) return false;
  for (std::size_t i = first_digit; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  if (text.front() == '+' && digits.front() == '-') return false;  // "+-1"
  // The characters are known to be digits by now, so what can still fail here is a number too
  // large for 64 bits.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string parse_timestamp_text(std::string_view text) {
  std::int64_t secs = 0;
  if (!read_whole_seconds(text, secs)) return std::string(text);
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // Division truncates toward zero, so -1 gives day 0 and remainder -1; the correction makes it
  // day -1 and 86399, that is 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const auto date = civil_from_days(days);
  if (!date) return std::string(text);
  return fmt::format("{}T{:02}:{:02}:{:02}+00:00", date_text(*date), rem / 3600, rem / 60 % 60, rem % 60);
}

std::optional<Instant> parse_rfc3339_instant(std::string_view s) {
  // The size test stands before the first direct index; 20 characters is the shortest form,
  // seconds followed directly by "Z".
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return std::nullopt;
  const int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  if (!is_valid_date(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)) || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are read over but not kept, so the fraction is cut, not rounded.
      if (i - from < 9) nanos = nanos * 10 + (s[i] - '0');
      ++i;
    }
    if (i == from) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, to 500000000.
    for (std::size_t k = std::min<std::size_t>(i - from, 9); k < 9; ++k) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (!digits(s, i + 1, 2) || s.size() < i + 6 || s[i + 3] != ':' || !digits(s, i + 4, 2)) return std::nullopt;
    const int oh = number(s, i + 1, 2), om = number(s, i + 4, 2);
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t days = days_from_civil({year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)});
  // The offset is subtracted to reach UTC: 12:00:00+02:00 becomes 10:00:00. A second of 60 runs
  // into the next minute, so 23:59:60Z equals the following midnight.
  return Instant{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos};
}

std::string instant_timestamp_text(const Instant& at) {
  std::int64_t days = at.seconds / 86400, rest = at.seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  const std::optional<CalendarDate> d = civil_from_days(days);
  if (!d) return {};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", d->year, d->month, d->day, rest / 3600,
                     rest / 60 % 60, rest % 60, at.nanos / 1'000'000);
}

}  // namespace kr
