/*
 * Reads a date by walking a strftime-style format and the text side by side. Reader holds the
 * position in the text and consumes digits, month names or literal characters; read_spec chooses
 * among these for a specifier and stores the value in Fields. Once the format is used up and no
 * text is left over, resolve joins the fields into one date and checks them against each other.
 * is_date_text stands apart: it tests one fixed layout and answers with a bool where the parser
 * throws.
 */
#include "db/util/date_format.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "db/error.h"

namespace kr {

namespace {

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kImpossible = "no possible date and time matching input";
constexpr const char* kNotEnough = "input is not enough for unique date and time";
constexpr const char* kBadFormat = "bad or unsupported format string";

constexpr std::array<const char*, 12> kMonthNames = {"january", "february", "march",     "april",   "may",      "june",
                                                     "july",    "august",   "september", "october", "november", "december"};

// The fields found so far; a field given twice must agree with itself.
struct Fields {
  std::optional<std::int64_t> year, century, year_of_century, month, day, ordinal;

  // Lets a format repeat itself: "%m %b" accepts "03 March", while "03 April" fails as impossible.
  static void set(std::optional<std::int64_t>& field, std::int64_t v) {
    if (field && *field != v) fail(kImpossible);
    field = v;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return pos_ >= s_.size(); }
  std::string_view rest() const { return s_.substr(pos_); }

  void skip_space() {
    while (!done() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  // 1 to `max_digits` digits.
  std::int64_t number(std::size_t max_digits) {
    if (done()) fail(kTooShort);
    std::size_t n = 0;
    std::int64_t v = 0;
    while (n < max_digits && !done() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      // Tested before the multiplication, because signed overflow is undefined; the bound leaves
      // room for a further digit of up to 9. The digit count alone does not protect a signed year,
      // which may be of any length.
      if (v > (INT64_MAX - 9) / 10) fail(kOutOfRange);
      v = v * 10 + (s_[pos_] - '0');
      ++pos_, ++n;
    }
    if (n == 0) fail(kInvalid);
    return v;
  }

  // A year: up to four digits, or a sign and any number of digits.
  std::int64_t year() {
    if (done()) fail(kTooShort);
    if (s_[pos_] == '+' || s_[pos_] == '-') {
      const bool negative = s_[pos_] == '-';
      ++pos_;
      const std::int64_t v = number(SIZE_MAX);
      return negative ? -v : v;
    }
    // The limit of four lets fields stand without separators: "%Y%m%d" splits "20240331" into
    // 2024, 03 and 31.
    return number(4);
  }

  std::int64_t month_name() {
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
      const std::string_view name = kMonthNames[m];
      // The full name first, so that "May" and "March" both read whole.
      for (std::size_t len : {name.size(), std::size_t{3}}) {
        // The three-letter forms all differ, so the order of the table does not matter. "Sept"
        // matches as "Sep" and leaves the "t" for the next part of the format.
        if (matches(name.substr(0, len))) {
          pos_ += len;
          return static_cast<std::int64_t>(m + 1);
        }
      }
    }
    // Only a text already used up is too short; a cut-off name such as "Ma" counts as invalid
    // characters.
    if (done()) fail(kTooShort);
    fail(kInvalid);
  }

  void literal(char c) {
    if (done()) fail(kTooShort);
    if (s_[pos_] != c) fail(kInvalid);
    ++pos_;
  }

 private:
  bool matches(std::string_view lower_name) const {
    // pos_ never passes the end, so this subtraction cannot wrap around.
    if (s_.size() - pos_ < lower_name.size()) return false;
    for (std::size_t i = 0; i < lower_name.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(s_[pos_ + i])) != lower_name[i]) return false;
    }
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

void check_range(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo || v > hi) fail(kOutOfRange);
}

void read_spec(char spec, Reader& in, Fields& f) {
  switch (spec) {
    case 'Y': Fields::set(f.year, in.year()); break;
    case 'C': Fields::set(f.century, in.number(2)); break;
    case 'y': Fields::set(f.year_of_century, in.number(2)); break;
    case 'm': {
      const std::int64_t m = in.number(2);
      check_range(m, 1, 12);
      Fields::set(f.month, m);
      break;
    }
    case 'e': in.skip_space(); [[fallthrough]];
    case 'd': {
      const std::int64_t d = in.number(2);
      check_range(d, 1, 31);
      Fields::set(f.day, d);
      break;
    }
    case 'j': {
      const std::int64_t j = in.number(3);
      // The year may not have been read yet, so 366 passes here and resolve refuses it for a
      // common year.
      check_range(j, 1, 366);
      Fields::set(f.ordinal, j);
      break;
    }
    case 'b':
    case 'h':
    case 'B': Fields::set(f.month, in.month_name()); break;
    case 'F':
      read_spec('Y', in, f);
      in.literal('-');
      read_spec('m', in, f);
      in.literal('-');
      read_spec('d', in, f);
      break;
    case 'n':
    case 't': in.skip_space(); break;
    case '%': in.literal('%'); break;
    default: fail(kBadFormat);
  }
}

CalendarDate resolve(const Fields& f) {
  std::optional<std::int64_t> year = f.year;
  if (f.year_of_century) {
    // Without a century, 69 means 2069 and 70 means 1970; with century 19, 69 means 1969.
    const std::int64_t century = f.century ? *f.century : (*f.year_of_century >= 70 ? 19 : 20);
    // Works on the local copy of the year, so a full year read as well must agree: 2024 beside a
    // two-digit 23 is impossible.
    Fields::set(year, century * 100 + *f.year_of_century);
  } else if (f.century && !year) {
    fail(kNotEnough);
  }
  if (!year) fail(kNotEnough);
  // Must come before the casts to 32 bits below, since a signed year can hold nearly any 64-bit
  // value.
  if (*year < kMinCalendarYear || *year > kMaxCalendarYear) fail(kOutOfRange);

  std::optional<CalendarDate> from_month_day;
  if (f.month && f.day) {
    if (!is_valid_date(*year, static_cast<std::uint32_t>(*f.month), static_cast<std::uint32_t>(*f.day))) fail(kOutOfRange);
    from_month_day = CalendarDate{static_cast<std::int32_t>(*year), static_cast<std::uint32_t>(*f.month),
                                  static_cast<std::uint32_t>(*f.day)};
  }
  std::optional<CalendarDate> from_ordinal;
  if (f.ordinal) {
    // Without this test, day 366 of 2023 would roll over to 1 January 2024.
    if (*f.ordinal == 366 && !is_leap_year(*year)) fail(kOutOfRange);
    const std::int64_t jan1 = days_from_civil(CalendarDate{static_cast<std::int32_t>(*year), 1, 1});
    // Day 1 is 1 January itself, hence the minus one: day 60 of 2024 is 59 days later, 29
    // February.
    from_ordinal = civil_from_days(jan1 + *f.ordinal - 1);
    if (!from_ordinal) fail(kOutOfRange);
  }
  if (from_month_day && from_ordinal && *from_month_day != *from_ordinal) fail(kImpossible);
  if (from_month_day) return *from_month_day;
  if (from_ordinal) {
    // A month or a day given alone cannot name a date, but it must still fit the one found from
    // the day of the year.
    if (f.month && static_cast<std::int64_t>(from_ordinal->month) != *f.month) fail(kImpossible);
    if (f.day && static_cast<std::int64_t>(from_ordinal->day) != *f.day) fail(kImpossible);
    return *from_ordinal;
  }
  fail(kNotEnough);
}

}  // namespace

CalendarDate parse_date_with_format(std::string_view text, std::string_view format) {
  Reader in(text);
  Fields fields;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%') {
      if (++i >= format.size()) fail(kBadFormat);
      read_spec(format[i], in, fields);
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      in.skip_space();
    } else {
      in.literal(c);
    }
  }
  // Trailing blanks count as left-over text too, unless the format ends in something that skips
  // them.
  if (!in.done()) fail(kTooLong);
  return resolve(fields);
}

bool is_date_text(std::string_view text) {
  // The length is tested first, which keeps this line's indexes and those of the lambda inside the
  // text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto number = [&](std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<int>(v);
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  // Catches the -1 that marks a non-digit before the casts turn it into a huge unsigned number;
  // "00" as month or day also stops here.
  if (y < 0 || m < 1 || d < 1) return false;
  return is_valid_date(y, static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d));
}

}  // namespace kr
