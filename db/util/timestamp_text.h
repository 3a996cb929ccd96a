#pragma once
// Reading time stamps: stored ones that may be either whole seconds since
// 1970 or already a text of their own, and RFC 3339 texts sent by callers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

// A whole number (an optional "+" or "-", then digits, within the signed
// 64-bit range) is read as seconds since 1970-01-01 UTC and comes back as
// "YYYY-MM-DDTHH:MM:SS+00:00". Any other text, or a moment outside the
// calendar's range, comes back unchanged.
std::string parse_timestamp_text(std::string_view text);

// An RFC 3339 date-time ("YYYY-MM-DD", "T", "t" or a blank, "hh:mm:ss", an
// optional fraction, "Z", "z" or "±hh:mm", nothing after; a leap second
// accepted) as seconds and nanoseconds since 1970 UTC; none otherwise.
struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};
std::optional<Instant> parse_rfc3339_instant(std::string_view text);

// The instant in the form the core writes its own times in,
// "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC, milliseconds cut); empty outside the
// calendar's range.
std::string instant_timestamp_text(const Instant& at);

}  // namespace kr
