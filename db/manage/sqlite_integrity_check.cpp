#include "db/manage/sqlite_integrity_check.h"

#include <string>
#include <utility>

namespace kr::db {

void sqlite_integrity_check(Connection& c) {
  const std::string report = c.one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); });
  if (report != "ok") fail("SQLite integrity verification failed: " + report);

  // Columns: table, rowid (NULL for a table without rowid), parent, fk index.
  auto bad = c.optional("PRAGMA foreign_key_check", {}, [](const Row& r) {
    return std::make_pair(r.text(0), r.opt_i64(1));
  });
  if (bad) {
    const std::string row = bad->second ? std::to_string(*bad->second) : std::string("NULL");
    fail("Foreign-key verification failed in " + bad->first + ", row " + row);
  }
}

}  // namespace kr::db
