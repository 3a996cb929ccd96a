#pragma once
// The rows of a PostgreSQL shop copied into a SQLite file, as a snapshot
// fills its copy: each table read by one COPY in the binary format on a
// thread of its own, which also splits and converts the values, while the
// calling thread binds them into a prepared insert. At most a few slices of rows wait
// between the two, so the copy costs the slower side, not both, and never
// holds a table in memory.
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/sync/change_journal.h"  // ColumnKind

namespace kr::db {

struct TableRowsCopy {
  std::string name;
  std::string copy_sql;    // COPY (SELECT ...) TO STDOUT (FORMAT binary), the columns in insert order
  std::string insert_into;  // "INSERT ... INTO t (columns)", the values left to add
  // The same insert with the conflict rule the copy keeps (OR REPLACE, ...),
  // run only for a row the first one refuses; empty when there is none.
  std::string fallback_into;
  std::vector<ColumnKind> kinds;
};

// Copies every table of `tables` in order, inside the transactions the caller
// holds on both connections. A value that does not read as its kind, a row
// SQLite refuses or a server failure throws kr::Error prefixed with the
// table's name; `pg` may then be left in the middle of a copy, and the caller
// closes it.
void copy_rows_into(PgConnection& pg, SqliteConnection& snap, const std::vector<TableRowsCopy>& tables);

}  // namespace kr::db
