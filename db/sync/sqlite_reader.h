#pragma once
// Read-only connections to the shop's SQLite file for the phone feed (change
// pages and snapshots). In WAL mode a reader sees the last committed state and
// never blocks a writer, so a phone's page or a whole copy of the shop never
// takes the database lock that the tills' writes wait on.
//
// Connections are kept for reuse while the handle and its file stay the same;
// a handle over another file, or a file replaced under the same name (a
// restore), gets fresh ones.
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/frame/sqlite_connection.h"

namespace kr::db {

struct SqliteFileKey;

// One read-only connection to the SQLite file of `db`, taken from the kept
// ones (or opened) for a caller that holds it across several reads; given
// back to the kept ones when the lease ends outside a transaction.
class SqliteReaderLease {
 public:
  // None when `db` names no SQLite file, or its file is not there.
  static std::optional<SqliteReaderLease> take(DbState& db);
  SqliteReaderLease(SqliteReaderLease&&) noexcept;
  SqliteReaderLease& operator=(SqliteReaderLease&&) noexcept;
  ~SqliteReaderLease();
  SqliteConnection& connection() { return *conn_; }
  // Ends a read that failed: its transaction is rolled back and the
  // connection closed instead of kept.
  void discard() noexcept;

 private:
  SqliteReaderLease();
  std::unique_ptr<SqliteFileKey> key_;
  std::unique_ptr<SqliteConnection> conn_;
};

// Runs `fn` on a read-only connection to the SQLite file of `db`; false when
// the handle names no SQLite file (the caller then reads under the lock).
// Opening failures throw SQLite's text.
bool with_sqlite_reader(DbState& db, FunctionRef<void(SqliteConnection&)> fn);

// Whether `db` names a SQLite file that with_sqlite_reader reads.
bool sqlite_file_readers(const DbState& db);

}  // namespace kr::db
