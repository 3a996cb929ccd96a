#pragma once
// A view of the current row of a query. Typed reads follow the rules of each
// dialect: SQLite converts an INTEGER to a real and checks integer ranges;
// PostgreSQL reads are strict about the column's declared type. A failed read
// throws kr::Error with the dialect's text, which fails the whole operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/value.h"

struct sqlite3_stmt;
struct pg_result;

namespace kr::db {

class Row {
 public:
  static Row sqlite(sqlite3_stmt* stmt) { return Row(stmt, nullptr, 0); }
  static Row postgres(const pg_result* res, int row) { return Row(nullptr, res, row); }

  int size() const;
  bool is_null(int i) const;
  std::string column_name(int i) const;

  std::string text(int i) const;
  std::optional<std::string> opt_text(int i) const;
  double real(int i) const;
  std::optional<double> opt_real(int i) const;
  std::int64_t i64(int i) const;
  std::optional<std::int64_t> opt_i64(int i) const;
  std::int32_t i32(int i) const;
  std::optional<std::int32_t> opt_i32(int i) const;
  std::uint32_t u32(int i) const;
  std::uint8_t u8(int i) const;
  bool boolean(int i) const;
  std::optional<bool> opt_boolean(int i) const;
  Blob blob(int i) const;

  // Zero-copy text access; valid until the row moves on.
  std::string_view text_view(int i) const;

 private:
  Row(sqlite3_stmt* s, const pg_result* r, int row) : stmt_(s), res_(r), row_(row) {}
  sqlite3_stmt* stmt_;
  const pg_result* res_;
  int row_;
};

}  // namespace kr::db
