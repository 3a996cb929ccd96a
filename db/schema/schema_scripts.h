#pragma once
// The two schema scripts: every table, index, guard trigger, seed row and the
// legacy-batch back-fill of the database, once per dialect. Each is executed
// whole as one batch on every open, so every statement is written to run
// again on a database that already has it (create-if-missing, replace,
// insert-if-missing). The opening step adds what depends on older databases
// (added columns, back-fills, posting guards) around the script. Any change
// to either script, or to what the opening step adds, raises kSchemaLevel
// (db/open/schema_level.h) in the same change.
#include <string_view>

namespace kr::db {

// The SQLite script. Its first statement switches foreign keys on, which
// SQLite ignores inside a transaction; connections enforce them from open.
std::string_view sqlite_schema_script();

// The PostgreSQL script (PostgreSQL 15).
std::string_view postgres_schema_script();

}  // namespace kr::db
