/*
 * Turns till numbers into window labels and back; the two agree only from 2 to 8, since till_label
 * also accepts numbers that parse_till_label refuses.
 */
#include "app/tills/till_label.h"

#include <charconv>

namespace kr::app::tills {

std::optional<std::uint32_t> parse_till_label(std::string_view label) {
  constexpr std::string_view kPrefix = "till-";
  if (!label.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = label.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t n = 0;
  // A number too big for 32 bits sets ec, so "till-4294967298" is refused and does not wrap round
  // to 2.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (n < 2 || n > kMostTills) return std::nullopt;
  return n;
}

std::string till_label(std::uint32_t number) {
  if (number <= 1) return "main";
  return "till-" + std::to_string(number);
}

std::string fallback_till_name(std::uint32_t number) { return "Caisse · " + std::to_string(number); }

}  // namespace kr::app::tills
