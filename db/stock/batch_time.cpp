/*
 * Reduces the two stored timestamp forms to one comparable key. batch_time tries plain digits
 * first, then read_rfc3339, and keeps the raw text of whatever neither accepts. Such a key sorts
 * last because `unreadable` is the first member the defaulted comparison looks at.
 */
#include "db/stock/batch_time.h"

#include <cctype>

namespace kr::stock {
namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end: 1970-01-01 becomes year 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool read_rfc3339(std::string_view s, BatchTime& out) {
  int y, mo, d, h, mi, se;
  // The size test must precede the direct indexing, which reads up to s[16].
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    std::int64_t scale = 100000000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // ".5" gives 500000000; from the tenth digit on, scale is 0 and digits add nothing.
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++n;
    }
    if (n == 0) return false;
  }
  std::int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return false;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != s.size()) return false;
  // Subtracting the offset yields UTC: 12:00+02:00 counts as 10:00.
  out.seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
  out.nanos = nanos;
  return true;
}

}  // namespace

BatchTime batch_time(std::string_view created_at) {
  BatchTime t;
  // Eighteen digits cannot overflow int64; longer runs end up unreadable.
  if (!created_at.empty() && created_at.size() <= 18) {
    std::int64_t v = 0;
    bool all_digits = true;
    for (char ch : created_at) {
      if (!std::isdigit(static_cast<unsigned char>(ch))) {
        all_digits = false;
        break;
      }
      v = v * 10 + (ch - '0');
    }
    if (all_digits) {
      t.seconds = v;
      return t;
    }
  }
  if (read_rfc3339(created_at, t)) return t;
  // A failed read leaves seconds and nanos at zero, so unreadable keys compare by text alone.
  t.unreadable = true;
  t.text = std::string(created_at);
  return t;
}

}  // namespace kr::stock
