#include "db/util/timestamp_text.h"

#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "db/util/calendar.h"

namespace kr {

namespace {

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
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string parse_timestamp_text(std::string_view text) {
  std::int64_t secs = 0;
  if (!read_whole_seconds(text, secs)) return std::string(text);
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const auto date = civil_from_days(days);
  if (!date) return std::string(text);
  return fmt::format("{}T{:02}:{:02}:{:02}+00:00", date_text(*date), rem / 3600, rem / 60 % 60, rem % 60);
}

}  // namespace kr
