#pragma once
// Reading a calendar date written in a strftime-style format (the database
// functions use "%Y-%m-%d").
#include <string_view>

#include "db/util/calendar.h"

namespace kr {

// The date that the whole text names in the format. Supported: %Y (year,
// 1 to 4 digits, or a sign and any number of digits), %C (century), %y (year
// of the century: 70-99 are 19xx, 00-69 20xx), %m, %d, %e (1 or 2 digits,
// %e after optional blanks), %j (day of the year), %b %h %B (English month
// names, either length, any case), %F (%Y-%m-%d), %n %t and a blank (any
// run of white space, possibly none), %% (a percent sign); any other
// character must appear as it is.
//
// Throws kr::Error: "input contains invalid characters", "premature end of
// input", "trailing input", "input is out of range" (a field or date that
// does not exist, such as month 13 or 2023-02-30), "no possible date and
// time matching input" (fields that contradict each other), "input is not
// enough for unique date and time" (no year, or neither month and day nor
// day of the year), "bad or unsupported format string".
CalendarDate parse_date_with_format(std::string_view text, std::string_view format);

// Exactly "YYYY-MM-DD" (ten characters, digits where digits go) naming a
// date that exists.
bool is_date_text(std::string_view text);

}  // namespace kr
