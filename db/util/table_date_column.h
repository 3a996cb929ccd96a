#pragma once
// The posting day of a row of a dated table, as one SQL expression valid on
// both dialects: the stamped posting_day when there is one, else the table's
// own date column, else the first ten characters of its time column.
#include <string>
#include <string_view>

namespace kr {

// "COALESCE(posting_day, <date column>, substr(<time column>, 1, 10))"; a
// table without a known date column gives NULL for both. Only fixed texts
// of this function reach the SQL; the table name only selects among them.
std::string table_date_column(std::string_view table);

}  // namespace kr
