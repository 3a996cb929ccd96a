#pragma once
// Small questions about a SQLite file's catalogue, and the common end of the
// SQLite write transactions. Table names passed here are fixed names of the
// schema, never outside input.
#include <cstdint>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

// The table's row count; 0 when no such table exists.
std::int64_t sqlite_table_row_count(Connection& c, std::string_view table);
bool table_exists_sqlite(Connection& c, std::string_view table);
bool domain_events_table_exists(Connection& c);
bool sqlite_sequence_exists(Connection& c);
// Commits; a failed commit is rolled back when the transaction is released.
void sqlite_commit(Transaction& tx);

}  // namespace kr::db
