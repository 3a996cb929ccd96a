#pragma once
// The health check of a SQLite file (the backup code runs it on backup files
// before it trusts them): the page-level integrity check, then the foreign
// keys.
#include "db/frame/connection.h"

namespace kr::db {

// Returns when both checks pass. Throws kr::Error with
//   "SQLite integrity verification failed: <first line of the report>",
//   "Foreign-key verification failed in <table>, row <rowid>" (the first
//   offending row), or the statement's error text.
void sqlite_integrity_check(Connection& c);

}  // namespace kr::db
