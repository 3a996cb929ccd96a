#pragma once
// How one value of a SQLite shop file is carried into a PostgreSQL column.
// SQLite keeps whatever was written in a column; PostgreSQL takes only what
// fits the column's type. A value that does not fit is never guessed: it
// becomes a problem text, and the move fails listing it.
//
// The carried value has two spellings: a field of COPY's text format (the
// bulk path) and a SQL literal (rows that need DEFAULT, and rows sent alone
// after the server refused their batch).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kr::db::move {

// The kind of a PostgreSQL column, by information_schema's data_type.
enum class ColumnKind { Boolean, Integer, Real, Text, Bytes, Json, Other };

ColumnKind column_kind_of(std::string_view data_type);

struct ColumnInfo {
  std::string name;
  ColumnKind kind = ColumnKind::Other;
  bool not_null = false;
  bool has_default = false;
};

// One value as SQLite stores it. `bytes` holds a TEXT's or BLOB's bytes.
struct SqliteValue {
  enum class Class { Null, Integer, Real, Text, Blob };
  Class cls = Class::Null;
  std::int64_t i = 0;
  double x = 0;
  std::string_view bytes;
};

// The value as it goes to PostgreSQL. `text` is "t"/"f" for Boolean, the
// decimal text for Number, the UTF-8 text for Text and the raw bytes for
// Bytes.
struct Carried {
  enum class Form { Null, Default, Boolean, Number, Text, Bytes };
  Form form = Form::Null;
  std::string text;
};

// Converts `value` for `column` into `out`; false with `problem` set when it
// does not fit. `out.text` is reused between calls.
bool carry_value(const ColumnInfo& column, const SqliteValue& value, Carried& out, std::string& problem);

// The SQL literal of a carried value ("NULL", "DEFAULT", "TRUE", "'12.5'",
// "'l''été'", "decode('00ff', 'hex')").
std::string carried_literal(const Carried& value);

// Appends the value as one field of COPY's text format ("\N" for NULL).
// Never called with DEFAULT, which COPY cannot express.
void append_copy_field(std::string& line, const Carried& value);

struct Problem {
  std::string text;
  bool operator==(const Problem&) const = default;
};

// The literal of `value` in `column`, or its problem.
std::variant<std::string, Problem> shop_move_value_literal(const ColumnInfo& column, const SqliteValue& value);

// The number rule for texts: a finite double, or nothing. Trims white space;
// a single comma without a full stop stands for the decimal point.
std::optional<double> shop_move_parse_number(std::string_view text);

// The shortest decimal text that reads back as `x`, never with an exponent,
// without a decimal point when whole (3.0 gives "3").
std::string number_text(double x);

// Lowercase hexadecimal, two digits per byte.
std::string hex_bytes(std::string_view bytes);

// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kr::db::move
