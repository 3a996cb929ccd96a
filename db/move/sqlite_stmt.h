#pragma once
// A statement on a SQLite file whose values are read with their storage
// classes, as the moves between databases need them.
#include <sqlite3.h>

#include <string>

#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/frame/sqlite_connection.h"
#include "db/move/carry_value.h"

namespace kr::db::move {

class SqliteStmt {
 public:
  SqliteStmt(SqliteConnection& c, const std::string& sql) : db_(c.handle()) {
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      std::string text = sqlite_error_text(db_, rc);
      sqlite3_finalize(stmt_);
      fail(text);
    }
  }
  ~SqliteStmt() { sqlite3_finalize(stmt_); }
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;

  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(sqlite_error_text(db_, rc));
  }
  // The column read once and its parts taken from it: each sqlite3_column_*
  // call finds the column again, and a value's parts cost three of them.
  // The value is only read on this connection's thread, before the next
  // step.
  SqliteValue value(int i) const {
    SqliteValue v;
    sqlite3_value* c = sqlite3_column_value(stmt_, i);
    switch (sqlite3_value_type(c)) {
      case SQLITE_INTEGER:
        v.cls = SqliteValue::Class::Integer;
        v.i = sqlite3_value_int64(c);
        break;
      case SQLITE_FLOAT:
        v.cls = SqliteValue::Class::Real;
        v.x = sqlite3_value_double(c);
        break;
      case SQLITE_TEXT: {
        v.cls = SqliteValue::Class::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(c));
        v.bytes = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(c)));
        break;
      }
      case SQLITE_BLOB: {
        v.cls = SqliteValue::Class::Blob;
        const auto* p = static_cast<const char*>(sqlite3_value_blob(c));
        v.bytes = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(c)));
        break;
      }
      default:
        break;
    }
    return v;
  }
  std::string text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kr::db::move
