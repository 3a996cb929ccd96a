/*
 * Reads typed values out of one result row: from a SQLite statement when stmt_ is set, otherwise
 * from row row_ of a libpq result. Each typed reader checks the column's index and type before it
 * converts, through sqlite_check on one side and pg_value on the other. A wrong type fails instead
 * of being coerced, except that a SQLite integer may be read as a double. The opt_ readers turn
 * NULL into an empty optional, where their plain counterparts fail on it.
 */
#include "db/frame/row.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "db/error.h"
#include "db/util/c_number.h"

namespace kr::db {

namespace {

// PostgreSQL type oids the readers accept.
constexpr Oid kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kJson = 114,
              kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kJsonb = 3802;

// Serves error texts alone, so it also names types that no reader takes, such as date and numeric.
// The nullptr for other oids lets pg_type_label fall back on the number, as in "oid 2950".
const char* pg_type_name(Oid t) {
  switch (t) {
    case kBool: return "bool";
    case kBytea: return "bytea";
    case kName: return "name";
    case kInt8: return "int8";
    case kInt2: return "int2";
    case kInt4: return "int4";
    case kText: return "text";
    case kJson: return "json";
    case kFloat4: return "float4";
    case kFloat8: return "float8";
    case kUnknown: return "unknown";
    case kBpchar: return "bpchar";
    case kVarchar: return "varchar";
    case kJsonb: return "jsonb";
    case 1082: return "date";
    case 1114: return "timestamp";
    case 1184: return "timestamptz";
    case 1700: return "numeric";
    default: return nullptr;
  }
}

std::string pg_type_label(Oid t) {
  const char* n = pg_type_name(t);
  return n ? std::string(n) : fmt::format("oid {}", t);
}

// What a reader asks for. The unsigned readers have no entry of their own: u32 asks for I64 and u8
// for I32.
enum class Want { Text, Real, I64, I32, Bool, Bytes };

const char* cpp_type(Want w) {
  switch (w) {
    case Want::Text: return "std::string";
    case Want::Real: return "double";
    case Want::I64: return "int64_t";
    case Want::I32: return "int32_t";
    case Want::Bool: return "bool";
    case Want::Bytes: return "std::vector<unsigned char>";
  }
  return "?";
}

// Widths must match exactly: i64 refuses an int4 column and real refuses float4 or numeric, so a
// query has to cast to the type its reader takes.
bool pg_accepts(Want w, Oid t) {
  switch (w) {
    case Want::Text: return t == kText || t == kVarchar || t == kBpchar || t == kName || t == kUnknown;
    case Want::Real: return t == kFloat8;
    case Want::I64: return t == kInt8;
    case Want::I32: return t == kInt4;
    case Want::Bool: return t == kBool;
    case Want::Bytes: return t == kBytea;
  }
  return false;
}

const char* sqlite_type_name(int t) {
  switch (t) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

[[noreturn]] void pg_column_fail(int i, const std::string& why) { fail(fmt::format("error retrieving column {}: {}", i, why)); }

// Needs no check of the parse, because pg_accepts has already limited the column to int4 or int8,
// whose decimal text fits 64 bits.
std::int64_t parse_i64(const char* s) {
  std::int64_t v = 0;
  std::from_chars(s, s + std::strlen(s), v);
  return v;
}

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// Checks a PostgreSQL column and returns its text, or nullptr for NULL.
static const char* pg_value(const pg_result* cres, int row, int i, Want w) {
  auto* res = const_cast<PGresult*>(cres);
  if (i < 0 || i >= PQnfields(res)) pg_column_fail(i, fmt::format("invalid column `{}`", i));
  const Oid t = PQftype(res, i);
  // The type is checked before NULL, so a query with the wrong column type fails even on rows
  // where the value is missing.
  if (!pg_accepts(w, t)) {
    pg_column_fail(i, fmt::format("cannot convert between the C++ type `{}` and the Postgres type `{}`", cpp_type(w),
                                  pg_type_label(t)));
  }
  // PQgetvalue gives an empty string for NULL, so only this test tells NULL from an empty text.
  if (PQgetisnull(res, row, i)) return nullptr;
  return PQgetvalue(res, row, i);
}

static const char* pg_required(const pg_result* res, int row, int i, Want w) {
  const char* v = pg_value(res, row, i, w);
  if (!v) pg_column_fail(i, "a Postgres value was `NULL`");
  return v;
}

// The column's type; SQLite answers NULL for a column that does not exist,
// so only a NULL needs the count of columns to tell the two apart.
static int sqlite_check(sqlite3_stmt* s, int i) {
  // The type must be asked before the value is read, since a conversion by SQLite's column
  // functions leaves it undefined.
  const int t = sqlite3_column_type(s, i);
  if (t == SQLITE_NULL && (i < 0 || i >= sqlite3_column_count(s))) fail(fmt::format("Invalid column index: {}", i));
  return t;
}

[[noreturn]] static void sqlite_type_fail(sqlite3_stmt* s, int i, int t) {
  // SQLite may return a null name when memory runs out.
  const char* name = sqlite3_column_name(s, i);
  fail(fmt::format("Invalid column type {} at index: {}, name: {}", sqlite_type_name(t), i, name ? name : ""));
}

int Row::size() const {
  if (stmt_) return sqlite3_column_count(stmt_);
  return PQnfields(const_cast<PGresult*>(res_));
}

// Checks the index but not the type, so it works on columns that no typed reader accepts.
bool Row::is_null(int i) const {
  if (stmt_) return sqlite_check(stmt_, i) == SQLITE_NULL;
  auto* res = const_cast<PGresult*>(res_);
  if (i < 0 || i >= PQnfields(res)) pg_column_fail(i, fmt::format("invalid column `{}`", i));
  return PQgetisnull(res, row_, i) != 0;
}

std::string Row::column_name(int i) const {
  if (stmt_) {
    // Called for its index check alone; the type it returns is dropped.
    sqlite_check(stmt_, i);
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
  }
  auto* res = const_cast<PGresult*>(res_);
  if (i < 0 || i >= PQnfields(res)) pg_column_fail(i, fmt::format("invalid column `{}`", i));
  return PQfname(res, i);
}

// The view points into memory owned by the statement or the result. It ends when the statement
// steps, resets or is finalized, or the result is cleared; text() makes a copy that outlives them.
std::string_view Row::text_view(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t != SQLITE_TEXT) sqlite_type_fail(stmt_, i, t);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    // The length is asked after the text, so it counts the bytes of the UTF-8 form, and a NUL
    // inside the text does not cut it short.
    return std::string_view(p, sqlite3_column_bytes(stmt_, i));
  }
  const char* v = pg_required(res_, row_, i, Want::Text);
  return std::string_view(v, PQgetlength(const_cast<PGresult*>(res_), row_, i));
}

std::string Row::text(int i) const { return std::string(text_view(i)); }

std::optional<std::string> Row::opt_text(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t == SQLITE_NULL) return std::nullopt;
    return text(i);
  }
  const char* v = pg_value(res_, row_, i, Want::Text);
  if (!v) return std::nullopt;
  return std::string(v, PQgetlength(const_cast<PGresult*>(res_), row_, i));
}

std::optional<double> Row::opt_real(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t == SQLITE_NULL) return std::nullopt;
    if (t == SQLITE_FLOAT) return sqlite3_column_double(stmt_, i);
    // SQLite types each value, not the column, so a computed number may arrive as an integer: 7
    // reads as 7.0. Beyond 2^53 the double may be rounded.
    if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, i));
    sqlite_type_fail(stmt_, i, t);
  }
  const char* v = pg_value(res_, row_, i, Want::Real);
  if (!v) return std::nullopt;
  return strtod_c(v);
}

double Row::real(int i) const {
  if (stmt_) {
    // A NULL matches neither type below and ends in sqlite_type_fail, reported as "Null".
    const int t = sqlite_check(stmt_, i);
    if (t == SQLITE_FLOAT) return sqlite3_column_double(stmt_, i);
    if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, i));
    sqlite_type_fail(stmt_, i, t);
  }
  return strtod_c(pg_required(res_, row_, i, Want::Real));
}

std::optional<std::int64_t> Row::opt_i64(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t == SQLITE_NULL) return std::nullopt;
    if (t != SQLITE_INTEGER) sqlite_type_fail(stmt_, i, t);
    return sqlite3_column_int64(stmt_, i);
  }
  const char* v = pg_value(res_, row_, i, Want::I64);
  if (!v) return std::nullopt;
  return parse_i64(v);
}

std::int64_t Row::i64(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t != SQLITE_INTEGER) sqlite_type_fail(stmt_, i, t);
    return sqlite3_column_int64(stmt_, i);
  }
  return parse_i64(pg_required(res_, row_, i, Want::I64));
}

namespace {
template <class T>
T sqlite_ranged(sqlite3_stmt* s, int i) {
  const int t = sqlite_check(s, i);
  if (t != SQLITE_INTEGER) sqlite_type_fail(s, i, t);
  const std::int64_t v = sqlite3_column_int64(s, i);
  // SQLite integers have 64 bits, so a narrower read must be checked first. Comparing as int64
  // keeps negatives right: for uint8_t, -1 and 256 fail while 0 and 255 pass.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    fail(fmt::format("Integer {} out of range at index {}", v, i));
  }
  return static_cast<T>(v);
}
}  // namespace

std::int32_t Row::i32(int i) const {
  if (stmt_) return sqlite_ranged<std::int32_t>(stmt_, i);
  // The cast loses nothing, as only an int4 column gets this far.
  return static_cast<std::int32_t>(parse_i64(pg_required(res_, row_, i, Want::I32)));
}

std::optional<std::int32_t> Row::opt_i32(int i) const {
  // is_null also checks the index, so a column that does not exist fails here instead of reading
  // as empty.
  if (is_null(i)) {
    if (!stmt_) pg_value(res_, row_, i, Want::I32);  // still checks the type
    return std::nullopt;
  }
  return i32(i);
}

std::uint32_t Row::u32(int i) const {
  if (stmt_) return sqlite_ranged<std::uint32_t>(stmt_, i);
  // PostgreSQL has no unsigned types; an unsigned read takes a BIGINT.
  const std::int64_t v = parse_i64(pg_required(res_, row_, i, Want::I64));
  // 4294967295 is the last value that passes; without this test 4294967296 would wrap to 0 in the
  // cast.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) pg_column_fail(i, fmt::format("value {} out of range", v));
  return static_cast<std::uint32_t>(v);
}

std::uint8_t Row::u8(int i) const {
  if (stmt_) return sqlite_ranged<std::uint8_t>(stmt_, i);
  // Takes an int4 column, unlike u32, which takes int8.
  const std::int64_t v = parse_i64(pg_required(res_, row_, i, Want::I32));
  if (v < 0 || v > 255) pg_column_fail(i, fmt::format("value {} out of range", v));
  return static_cast<std::uint8_t>(v);
}

bool Row::boolean(int i) const {
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t != SQLITE_INTEGER) sqlite_type_fail(stmt_, i, t);
    // SQLite has no boolean type: 0 is false and every other integer is true.
    return sqlite3_column_int64(stmt_, i) != 0;
  }
  // The text form of a PostgreSQL bool is "t" or "f".
  return pg_required(res_, row_, i, Want::Bool)[0] == 't';
}

std::optional<bool> Row::opt_boolean(int i) const {
  if (stmt_) {
    if (sqlite_check(stmt_, i) == SQLITE_NULL) return std::nullopt;
    return boolean(i);
  }
  const char* v = pg_value(res_, row_, i, Want::Bool);
  if (!v) return std::nullopt;
  return v[0] == 't';
}

Blob Row::blob(int i) const {
  Blob out;
  if (stmt_) {
    const int t = sqlite_check(stmt_, i);
    if (t != SQLITE_BLOB) sqlite_type_fail(stmt_, i, t);
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
    // For an empty blob SQLite returns a null pointer with length 0, which makes an empty range
    // and so an empty Blob.
    out.bytes.assign(p, p + sqlite3_column_bytes(stmt_, i));
    return out;
  }
  // Text-format bytea is "\x" followed by hexadecimal digits.
  std::string_view v = pg_required(res_, row_, i, Want::Bytes);
  if (v.size() >= 2 && v[0] == '\\' && v[1] == 'x') {
    // Two digits make one byte: "\x4f0a" gives 4*16+15 = 79, then 0*16+10 = 10. An empty bytea is
    // "\x" alone and gives no bytes.
    for (std::size_t k = 2; k + 1 < v.size(); k += 2) {
      out.bytes.push_back(static_cast<unsigned char>(hex_val(v[k]) * 16 + hex_val(v[k + 1])));
    }
  }
  return out;
}

}  // namespace kr::db
