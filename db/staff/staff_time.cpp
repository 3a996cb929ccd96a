/*
 * Converts between date or time texts, instants and local calendar days for the staff records.
 * Dates are parsed, computed on as calendar values and written back zero-padded, so that they can
 * be compared as texts. Local days and times of day both come from one conversion to the PC's time
 * zone, while durations are taken on the instants themselves.
 */
#include "db/staff/staff_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "db/error.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"
#include "db/util/utf8.h"

namespace kr::staff {
namespace {

// localtime_r fills the caller's own struct, where localtime would share one buffer between
// threads.
std::tm local_tm(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

Instant require_rfc3339(std::string_view text, std::string_view label) {
  auto t = read_rfc3339(text);
  if (!t) fail(std::string(label) + " doit être une date/heure valide");
  return *t;
}

Instant instant_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kr::now().time_since_epoch()).count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t n = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1.5 s
  // gives -1 and -500,000,000, corrected to -2 and +500,000,000. hours_between relies on nanos
  // being 0 or more.
  if (n < 0) {
    n += 1'000'000'000;
    --s;
  }
  return {s, n};
}

std::string local_date_of(const Instant& t) {
  // Written by hand: boards call this for every entry of a month, and
  // strftime goes through the locale each time.
  const std::tm tm = local_tm(t.seconds);
  const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
  // The fixed ten-character form below has room for four year digits only.
  if (year < 0 || year > 9999) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
  }
  // Filling with dashes leaves the separators at positions 4 and 7 in place; the year's digits are
  // then written from the last to the first.
  std::string out(10, '-');
  for (int i = 3, y = year; i >= 0; --i, y /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
  out[5] = static_cast<char>('0' + month / 10);
  out[6] = static_cast<char>('0' + month % 10);
  out[8] = static_cast<char>('0' + day / 10);
  out[9] = static_cast<char>('0' + day % 10);
  return out;
}

double local_seconds_of_day(const Instant& t) {
  const std::tm tm = local_tm(t.seconds);
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + static_cast<double>(t.nanos) / 1e9;
}

double hours_between(const Instant& from, const Instant& to) {
  if (to < from) return 0;
  std::int64_t secs = to.seconds - from.seconds;
  // Borrows a second when the end has the smaller fraction: from 10.9 s to 12.1 s is 2 - 1 = 1
  // whole second.
  if (to.nanos < from.nanos) --secs;
  return static_cast<double>(secs) / 3600.0;
}

void require_date(std::string_view text, std::string_view label) { (void)written_date(text, label); }

std::string written_date(std::string_view text, std::string_view label) {
  // Replaces the parser's own error with one that names the field.
  try {
    return date_text(parse_date_with_format(text, "%Y-%m-%d"));
  } catch (const Error&) {
    fail(std::string(label) + " doit utiliser AAAA-MM-JJ");
  }
}

// Goes through a day number, so month ends and leap years need no special case: 2025-01-31 plus 1
// is 2025-02-01.
std::string add_days(std::string_view date, std::int64_t days) {
  const CalendarDate d = parse_date_with_format(date, "%Y-%m-%d");
  auto moved = civil_from_days(days_from_civil(d) + days);
  if (!moved) fail("Date hors limites");
  return date_text(*moved);
}

// 2024-02-15 gives 2024-02-01 and 2024-02-29.
std::pair<std::string, std::string> month_of(std::string_view date) {
  CalendarDate d = parse_date_with_format(date, "%Y-%m-%d");
  d.day = 1;
  CalendarDate last = d;
  last.day = days_in_month(d.year, d.month);
  return {date_text(d), date_text(last)};
}

// "8:5" gives "08:05"; "24:00" gives none, and so does "8:05:00", because what follows the first
// colon is longer than two characters.
std::optional<std::string> read_hour_minute(std::string_view s) {
  auto part = [](std::string_view p, int max) -> std::optional<int> {
    if (p.empty() || p.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
  };
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = part(s.substr(0, colon), 23);
  auto m = part(s.substr(colon + 1), 59);
  if (!h || !m) return std::nullopt;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", *h, *m);
  return std::string(buf);
}

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "é" count
// once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

double round_cents(double x) { return std::round(x * 100.0) / 100.0; }

}  // namespace kr::staff
