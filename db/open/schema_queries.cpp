/*
 * Answers each catalogue question from sqlite_master over the caller's connection.
 */
#include "db/open/schema_queries.h"

#include <string>

namespace kr::db {

std::int64_t sqlite_table_row_count(Connection& c, std::string_view table) {
  // Asked first because a SELECT on a missing table is an error in SQLite, not a count of zero.
  const bool exists = c.one("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)", {table},
                            [](const Row& r) { return r.boolean(0); });
  if (!exists) return 0;
  // A bound parameter cannot stand for a table name, hence the joined text.
  return c.one("SELECT COUNT(*) FROM " + std::string(table), {}, [](const Row& r) { return r.i64(0); });
}

bool table_exists_sqlite(Connection& c, std::string_view table) {
  return c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1", {table});
}

bool domain_events_table_exists(Connection& c) {
  return c.one("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'domain_events')", {},
               [](const Row& r) { return r.boolean(0); });
}

bool sqlite_sequence_exists(Connection& c) {
  // SQLite makes this table only once a table with AUTOINCREMENT is created.
  return c.one("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence')", {},
               [](const Row& r) { return r.boolean(0); });
}

void sqlite_commit(Transaction& tx) { tx.commit(); }

}  // namespace kr::db
