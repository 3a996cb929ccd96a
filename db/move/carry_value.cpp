/*
 * Turns one SQLite value into something a PostgreSQL column of a given kind accepts, or into a
 * text saying why it cannot. carry_value picks the rule from the value's storage class and the
 * column's kind, and fills a Carried, a form tag with its text. carried_literal and
 * append_copy_field then write that Carried as an SQL literal or as a field of COPY's text format,
 * so both routes share the same conversion rules. The functions keep no state between calls.
 */
#include "db/move/carry_value.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "db/util/sql_quote.h"
#include "db/util/utf8.h"

namespace kr::db::move {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The text prepared for conversion: invalid sequences replaced, NUL
// characters dropped. Returns a view of `bytes` itself when nothing changes.
std::string_view prepare_text(std::string_view bytes, std::string& scratch) {
  // Otherwise the result points into scratch, so both bytes and scratch must outlive the returned
  // view.
  if (bytes.find('\0') == std::string_view::npos && is_valid_utf8(bytes)) return bytes;
  scratch.clear();
  // The 8 is only spare room: a replacement takes three bytes, possibly for a single bad one, and
  // the string grows if there are many.
  scratch.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    // NUL is valid UTF-8, but PostgreSQL text cannot store it, so "a", NUL, "b" becomes "ab".
    if (!c.valid) scratch.append(kReplacement);
    else if (c.code != 0) scratch.append(bytes.substr(i, c.length));
    // The loop relies on decode_utf8 giving a length of at least 1 for an invalid sequence too.
    i += c.length;
  }
  return scratch;
}

bool all_white_space(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// The first 40 characters (code points) of a valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n = 40) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) pos += decode_utf8(text, pos).length;
  return text.substr(0, pos);
}

std::string quoted_text(std::string_view text) { return "\xE2\x80\x9C" + std::string(text) + "\xE2\x80\x9D"; }

std::string lower_case(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// A whole double: strict decimal form, the words for infinity and NaN
// included (they parse, and are then refused as not finite).
std::optional<double> parse_double(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  // from_chars takes no leading plus, so one is removed here. A second sign is refused, or "+-5"
  // would be read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // The parse must reach the end of the text, so "12abc" is refused instead of being read as 12.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    // Out of range still names a number: an infinite one.
    if (r.ec == std::errc::result_out_of_range && r.ptr == body.data() + body.size()) {
      return std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
  }
  return v;
}

// Needs a finite x: infinity minus infinity is NaN, which differs from 0 and would count as a
// fraction.
bool has_fraction(double x) { return x - std::trunc(x) != 0; }

// Clearing the text lets one Carried be reused without leftovers from the value before, so callers
// fill the text after this call.
void set(Carried& out, Carried::Form form) {
  out.form = form;
  out.text.clear();
}

void set_number(Carried& out, double x) {
  set(out, Carried::Form::Number);
  out.text = number_text(x);
}

// Written straight from the integer, not through a double, which would turn 9007199254740993 into
// 9007199254740992. The longest 64-bit value takes 20 characters, so the buffer suffices.
void set_integer(Carried& out, std::int64_t i) {
  set(out, Carried::Form::Number);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.text.assign(buf, r.ptr);
}

// A column that allows NULL gets NULL even when it has a default; the default serves only a NOT
// NULL column. With neither, the value is refused, and blank merely chooses the wording.
bool null_rule(const ColumnInfo& column, bool blank, Carried& out, std::string& problem) {
  if (!column.not_null) {
    set(out, Carried::Form::Null);
    return true;
  }
  if (column.has_default) {
    set(out, Carried::Form::Default);
    return true;
  }
  problem = blank ? "is blank, and the shared database needs a value" : "is empty, and the shared database needs a value";
  return false;
}

// The number rule over a prepared text, for Integer and Real columns.
bool carry_text_number(const ColumnInfo& column, std::string_view t, Carried& out, std::string& problem) {
  const auto x = shop_move_parse_number(t);
  if (!x) {
    problem = "holds " + quoted_text(first_characters(t)) + " where a number is expected";
    return false;
  }
  // "12,0" passes as 12, while "12,5" is refused with 12.5 in the message.
  if (column.kind == ColumnKind::Integer && has_fraction(*x)) {
    problem = "holds " + number_text(*x) + " where a whole number is expected";
    return false;
  }
  set_number(out, *x);
  return true;
}

// Words are tried first, then numbers, so "2" is true and "0,0" is false although neither is in
// the lists. Trimming and lower-casing come before both, so " Oui " matches.
bool carry_boolean_text(std::string_view t, Carried& out, std::string& problem) {
  const std::string w = lower_case(trim_unicode_white_space(t));
  static constexpr std::array<std::string_view, 8> yes{"1", "t", "y", "on", "yes", "oui", "true", "vrai"};
  static constexpr std::array<std::string_view, 8> no{"0", "f", "n", "no", "off", "non", "false", "faux"};
  for (auto word : yes) {
    if (w == word) {
      set(out, Carried::Form::Boolean);
      out.text = "t";
      return true;
    }
  }
  for (auto word : no) {
    if (w == word) {
      set(out, Carried::Form::Boolean);
      out.text = "f";
      return true;
    }
  }
  if (const auto x = shop_move_parse_number(w)) {
    set(out, Carried::Form::Boolean);
    out.text = *x == 0 ? "f" : "t";
    return true;
  }
  problem = "holds " + quoted_text(first_characters(w)) + " where yes or no is expected";
  return false;
}

}  // namespace

ColumnKind column_kind_of(std::string_view t) {
  if (t == "boolean") return ColumnKind::Boolean;
  if (t == "smallint" || t == "integer" || t == "bigint") return ColumnKind::Integer;
  if (t == "real" || t == "double precision" || t == "numeric") return ColumnKind::Real;
  if (t == "text" || t == "character" || t == "character varying") return ColumnKind::Text;
  if (t == "bytea") return ColumnKind::Bytes;
  if (t == "json" || t == "jsonb") return ColumnKind::Json;
  // A date or uuid column ends here, as does a name with a length, since the names are compared
  // whole. Such columns get text as it stands, except that blank text follows the null rule.
  return ColumnKind::Other;
}

std::string number_text(double x) {
  char buf[400];
  // Fixed form gives the shortest digits that read back as the same double, without an exponent:
  // 3.0 becomes "3" and 1e21 a 1 with 21 zeros. The largest double has 309 digits and the tiniest
  // need under 350 characters, so 400 is enough.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(x);
  return std::string(buf, r.ptr);
}

std::string hex_bytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the digits
    // without this cast.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

// Unlike prepare_text, this keeps NUL characters and returns its own copy.
std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (c.valid) out.append(bytes.substr(i, c.length));
    else out.append(kReplacement);
    i += c.length;
  }
  return out;
}

std::optional<double> shop_move_parse_number(std::string_view text) {
  const std::string_view s = trim_unicode_white_space(text);
  auto finite = [](std::optional<double> v) -> std::optional<double> {
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
  };
  // A text that parses but is not finite, such as "inf", ends here with no number and never
  // reaches the comma form.
  if (auto v = parse_double(s)) return finite(v);
  const auto comma = s.find(',');
  // Exactly one comma and no point is read as a decimal comma: "12,5" is 12.5 and "1,234" is
  // 1.234, while "1.234,5" and "1,234,5" are refused.
  if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos ||
      s.find('.') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string dotted(s);
  dotted[comma] = '.';
  return finite(parse_double(dotted));
}

// Each refusal comes before out is touched, so on false it still holds whatever it held before and
// must not be used.
bool carry_value(const ColumnInfo& column, const SqliteValue& value, Carried& out, std::string& problem) {
  using Class = SqliteValue::Class;
  const ColumnKind kind = column.kind;
  switch (value.cls) {
    case Class::Null:
      return null_rule(column, false, out, problem);

    case Class::Integer:
      if (kind == ColumnKind::Boolean) {
        set(out, Carried::Form::Boolean);
        out.text = value.i == 0 ? "f" : "t";
        return true;
      }
      set_integer(out, value.i);
      // Only the form changes, as set would clear the digits: 12 goes into a bytea column as the
      // two characters "1" and "2".
      if (kind == ColumnKind::Bytes) out.form = Carried::Form::Bytes;
      return true;

    case Class::Real: {
      const double x = value.x;
      if (kind == ColumnKind::Boolean) {
        set(out, Carried::Form::Boolean);
        out.text = x == 0 ? "f" : "t";
        return true;
      }
      // Stands before the finite check, so an infinite value still reaches a bytea column, as its
      // text.
      if (kind == ColumnKind::Bytes) {
        set_number(out, x);
        out.form = Carried::Form::Bytes;
        return true;
      }
      if (!std::isfinite(x)) {
        problem = kind == ColumnKind::Json ? "holds something that is not JSON" : "holds a number that is not finite";
        return false;
      }
      // A real without a fraction fits a whole-number column: 3.0 is carried as "3".
      if (kind == ColumnKind::Integer && has_fraction(x)) {
        problem = "holds " + number_text(x) + " where a whole number is expected";
        return false;
      }
      set_number(out, x);
      return true;
    }

    case Class::Text: {
      if (kind == ColumnKind::Bytes) {
        set(out, Carried::Form::Bytes);
        // Raw bytes are taken before prepare_text, which would drop NULs and replace invalid
        // sequences.
        out.text.assign(value.bytes);
        return true;
      }
      std::string scratch;
      const std::string_view t = prepare_text(value.bytes, scratch);
      // Only a text column keeps blank text as it is; for the other kinds it counts as missing, so
      // "  " in a nullable integer column becomes NULL.
      if (kind != ColumnKind::Text && all_white_space(t)) return null_rule(column, true, out, problem);
      switch (kind) {
        case ColumnKind::Boolean:
          return carry_boolean_text(t, out, problem);
        case ColumnKind::Integer:
        case ColumnKind::Real:
          return carry_text_number(column, t, out, problem);
        case ColumnKind::Json:
          // The parse only checks; the text itself is carried on, so its key order and number
          // spelling reach the column's input unchanged.
          if (!nlohmann::json::accept(t)) {
            problem = "holds " + quoted_text(first_characters(t)) + ", which is not valid JSON";
            return false;
          }
          [[fallthrough]];
        default:
          set(out, Carried::Form::Text);
          out.text.assign(t);
          return true;
      }
    }

    case Class::Blob:
      switch (kind) {
        case ColumnKind::Bytes:
          set(out, Carried::Form::Bytes);
          out.text.assign(value.bytes);
          return true;
        case ColumnKind::Boolean:
          problem = "holds a file where yes or no is expected";
          return false;
        case ColumnKind::Integer:
        case ColumnKind::Real:
          problem = "holds a file where a number is expected";
          return false;
        case ColumnKind::Json:
          problem = "holds something that is not JSON";
          return false;
        default:
          // Invalid UTF-8 in a blob is refused, not repaired as in a text value, since it suggests
          // binary content. An empty blob becomes empty text without passing the null rule.
          if (!is_valid_utf8(value.bytes)) {
            problem = "holds a file where text is expected";
            return false;
          }
          set(out, Carried::Form::Text);
          for (char c : value.bytes) {
            if (c != '\0') out.text.push_back(c);
          }
          return true;
      }
  }
  problem = "holds a value of no known kind";
  return false;
}

std::string carried_literal(const Carried& v) {
  switch (v.form) {
    case Carried::Form::Null: return "NULL";
    case Carried::Form::Default: return "DEFAULT";
    case Carried::Form::Boolean: return v.text == "t" ? "TRUE" : "FALSE";
    // Quoted, the number is a literal of no fixed type that PostgreSQL fits to the column, so '5'
    // also suits a text column.
    case Carried::Form::Number: return "'" + v.text + "'";
    case Carried::Form::Text: return sql_quote_literal(v.text);
    case Carried::Form::Bytes: return "decode('" + hex_bytes(v.text) + "', 'hex')";
  }
  return "NULL";
}

// Appends the field alone; the tabs between fields and the newline after the row are left to the
// caller.
void append_copy_field(std::string& line, const Carried& v) {
  switch (v.form) {
    case Carried::Form::Null:
    case Carried::Form::Default:
      line += "\\N";
      return;
    case Carried::Form::Boolean:
    case Carried::Form::Number:
      line += v.text;
      return;
    case Carried::Form::Bytes:
      // bytea's hex input form, its backslash escaped for COPY.
      line += "\\\\x";
      line += hex_bytes(v.text);
      return;
    case Carried::Form::Text:
      for (char c : v.text) {
        switch (c) {
          // Backslash is COPY's escape sign, and a raw tab or newline would end the field or row.
          // Doubling it also keeps a text that reads \N from being taken for NULL.
          case '\\': line += "\\\\"; break;
          case '\n': line += "\\n"; break;
          case '\r': line += "\\r"; break;
          case '\t': line += "\\t"; break;
          default: line.push_back(c);
        }
      }
      return;
  }
}

// The literal and the refusal have different types, so a caller can tell them apart without
// looking at the text.
std::variant<std::string, Problem> shop_move_value_literal(const ColumnInfo& column, const SqliteValue& value) {
  Carried out;
  std::string problem;
  if (!carry_value(column, value, out, problem)) return Problem{problem};
  return carried_literal(out);
}

}  // namespace kr::db::move
