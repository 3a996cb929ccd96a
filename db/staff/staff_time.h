#pragma once
// The times and days of the staff records. Clock times are RFC 3339 texts:
// the program's own are UTC with milliseconds and "Z", a person's are kept as
// typed once they read. Every comparison reads the texts back to instants;
// the day of an instant is its calendar date in this PC's time zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/util/timestamp_text.h"

namespace kr::staff {

// An instant as whole seconds since 1970 (UTC) and the nanoseconds within.
using Instant = kr::Instant;

// A full RFC 3339 date-time: YYYY-MM-DD, "T", "t" or a blank, HH:MM:SS, an
// optional fraction after a point, then "Z", "z" or +HH:MM / -HH:MM; nothing
// before or after. None for anything else (also for a date or time that does
// not exist). A leap second reads as the first second of the next minute.
inline std::optional<Instant> read_rfc3339(std::string_view text) { return kr::parse_rfc3339_instant(text); }

// The same, refusing "<label> doit être une date/heure valide".
Instant require_rfc3339(std::string_view text, std::string_view label);

// The current instant (kr::now()).
Instant instant_now();

// The local calendar date "%Y-%m-%d" of an instant, and its local time of
// day in seconds since midnight (with the offset in force at that instant).
std::string local_date_of(const Instant& t);
double local_seconds_of_day(const Instant& t);

// Hours between two instants: whole seconds (fractions dropped) / 3600,
// 0 when the end is before the start.
double hours_between(const Instant& from, const Instant& to);

// A "%Y-%m-%d" date that exists, else "<label> doit utiliser AAAA-MM-JJ".
void require_date(std::string_view text, std::string_view label);
// The same check, answering the date in its one written form ("2025-1-5" is
// "2025-01-05"): stored dates are compared as texts.
std::string written_date(std::string_view text, std::string_view label);
// The date `days` days after (before, when negative) a valid date text.
std::string add_days(std::string_view date, std::int64_t days);
// First and last day of the month of a valid date text.
std::pair<std::string, std::string> month_of(std::string_view date);

// A time of day "%H:%M" (hour 0-23 and minute 0-59 of one or two digits),
// written back as "HH:MM"; none when it does not read.
std::optional<std::string> read_hour_minute(std::string_view text);

// Unicode characters of a text (bytes that do not start one are not counted).
std::size_t char_count(std::string_view text);
// The text without Unicode white space at both ends.
std::string trimmed(std::string_view text);

// Money rounded to cents, halves away from zero.
double round_cents(double x);

}  // namespace kr::staff
