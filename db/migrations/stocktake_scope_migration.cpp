/*
 * Widens the check on stocktake_sessions.scope_kind by a different road for each dialect. SQLite
 * cannot alter a check in place, so there the rows are set aside, the table is dropped and created
 * again from the schema script, and the rows are put back. PostgreSQL swaps the constraint alone.
 * Both first look for 'products' in the definition the database has stored, so a second run
 * changes nothing.
 */
#include "db/migrations/stocktake_scope_migration.h"

#include <string>

#include "db/error.h"
#include "db/schema/schema_scripts.h"
#include "db/util/sql_quote.h"

namespace kr::db {
namespace {

// Names both sides of the copy, so each value lands in its own column whatever the order in the
// new table. A column left out here would lose its values in the rebuild.
constexpr const char* kColumns =
    "id, name, scope_kind, scope_id, scope_name, status, blind_count, created_at, created_by, created_by_name, "
    "submitted_at, submitted_by, submitted_by_name, posted_at, posted_by, posted_by_name, cancelled_at, "
    "cancelled_by, cancelled_by_name";

// One statement of the dialect's schema script, from its opening words to
// the first ";" after them.
std::string script_statement(std::string_view script, std::string_view opening) {
  const auto from = script.find(opening);
  const auto to = from == std::string_view::npos ? from : script.find(';', from);
  // A missing opening leaves both positions at npos, so this one test also catches a statement
  // without its ";".
  if (to == std::string_view::npos) fail("stocktake scope: the schema has no " + std::string(opening));
  return std::string(script.substr(from, to - from + 1));
}

void sqlite_rebuild(Connection& c) {
  const auto sql = c.optional("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'stocktake_sessions'", {},
                              [](const Row& r) { return r.text(0); });
  if (!sql || sql->find("'products'") != std::string::npos) return;
  const std::string_view script = sqlite_schema_script();
  // The lines keep pointing at their sessions: the table they refer to is
  // dropped and filled again within this transaction, and the deferred
  // foreign-key check at commit finds every session back.
  c.batch("PRAGMA defer_foreign_keys = ON");
  c.batch(std::string("CREATE TEMP TABLE kr_stocktake_sessions_copy AS SELECT ") + kColumns +
          " FROM stocktake_sessions");
  c.batch("DROP TABLE stocktake_sessions");
  c.batch(script_statement(script, "CREATE TABLE IF NOT EXISTS stocktake_sessions ("));
  c.batch(std::string("INSERT INTO stocktake_sessions (") + kColumns + ") SELECT " + kColumns +
          " FROM temp.kr_stocktake_sessions_copy");
  c.batch("DROP TABLE temp.kr_stocktake_sessions_copy");
  // Dropping the table took its index along. The space after the name keeps a longer index name
  // from matching.
  c.batch(script_statement(script, "CREATE INDEX IF NOT EXISTS idx_stocktakes_status "));
}

void postgres_widen(Connection& c) {
  const auto old = c.optional(
      "SELECT conname FROM pg_constraint WHERE conrelid = 'stocktake_sessions'::regclass AND contype = 'c' "
      "AND pg_get_constraintdef(oid) LIKE '%scope_kind%' AND pg_get_constraintdef(oid) NOT LIKE '%products%'",
      {}, [](const Row& r) { return r.text(0); });
  if (!old) return;
  // One ALTER TABLE does both, so the column is at no moment unchecked.
  c.batch("ALTER TABLE stocktake_sessions DROP CONSTRAINT " + quote_sql_identifier(*old) +
          ", ADD CONSTRAINT stocktake_sessions_scope_kind_check "
          "CHECK (scope_kind IN ('all', 'family', 'products'))");
}

}  // namespace

void stocktake_scope_migration(Connection& c) {
  if (c.is_sqlite()) {
    sqlite_rebuild(c);
  } else {
    postgres_widen(c);
  }
}

}  // namespace kr::db
