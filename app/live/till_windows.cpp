/*
 * Decides from a window's label whether it counts as a till window, and counts the labels that do.
 */
#include "app/live/till_windows.h"

#include <algorithm>
#include <charconv>

namespace kr::app {

bool is_till_window_label(std::string_view label) {
  if (label == "main") return true;
  constexpr std::string_view kPrefix = "till-";
  if (!label.starts_with(kPrefix)) return false;
  std::string_view digits = label.substr(kPrefix.size());
  // One sign is taken off because from_chars refuses a plus: "till-+3" counts, "till-++3" fails
  // the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for unsigned sets ec and is refused; "till-02" reads as 2 and counts.
  return ec == std::errc() && end == digits.data() + digits.size() && n >= 2 && n <= 8;
}

int count_till_windows(const std::vector<std::string>& labels) {
  return static_cast<int>(std::count_if(labels.begin(), labels.end(), [](const std::string& l) { return is_till_window_label(l); }));
}

}  // namespace kr::app
