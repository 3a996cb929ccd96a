#include "db/sales/money.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kr::sales {

double round_cents(double x) {
  if (!std::isfinite(x)) return x;
  if (x == 0) return 0.0;
  // The books round every amount they add: most lie within a few binary
  // errors of whole cents, and only near a half cent does the decimal text
  // decide. Below 1e11, x × 100 is off by less than 0.002 of a cent, so when
  // it lies within 0.4 of a whole count of cents, the shortest text of x
  // rounds to that count too, and its double is the count over 100.
  if (std::fabs(x) < 1e11) {
    const double hundredfold = x * 100;
    const double whole = std::nearbyint(hundredfold);
    if (std::fabs(hundredfold - whole) < 0.4) return whole == 0 ? 0.0 : whole / 100;
  }
  // Shortest round-trip digits in scientific form: d.ddd…e±X.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view text(buf, res.ptr - buf);
  const auto e_at = text.find('e');
  int exp10 = 0;
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+'), text.data() + text.size(), exp10);
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  // digits[k] weighs 10^(exp10 - k); the cents digit is k = exp10 + 2.
  const int last_kept = exp10 + 2;
  if (last_kept >= static_cast<int>(digits.size()) - 1) return x;  // already whole cents
  const bool sign = std::signbit(x);
  if (last_kept < -1) return 0.0;
  const bool up = digits[last_kept + 1] >= '5';
  // The kept digits as an integer count of cents (at most 17 digits).
  std::int64_t cents = 0;
  for (int k = 0; k <= last_kept; ++k) cents = cents * 10 + (digits[k] - '0');
  if (up) ++cents;
  // Write "<cents>e-2" and let the library find the nearest double.
  std::string out = std::to_string(cents) + "e-2";
  double value = 0;
  std::from_chars(out.data(), out.data() + out.size(), value);
  return sign && value != 0 ? -value : value;
}

double stamp_duty(double total) {
  if (!(total > 0) || !std::isfinite(total)) return 0;
  // Past 1e15 the double has no cents left to round; the integer form below
  // would overflow long before anyone sells that much.
  if (total >= 1e15) return std::ceil(total / 100) * 2;
  const auto cents = static_cast<std::int64_t>(std::llround(round_cents(total) * 100));
  if (cents <= 30000) return 0;
  const std::int64_t hundreds = (cents + 9999) / 10000;
  const double rate = cents <= 3000000 ? 1 : cents <= 10000000 ? 1.5 : 2;
  const double duty = static_cast<double>(hundreds) * rate;
  return duty < 5 ? 5 : duty;
}

}  // namespace kr::sales
