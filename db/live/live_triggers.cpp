/*
 * Keeps the notification triggers of the current PostgreSQL schema in step with the list of quiet
 * tables. The function is put in place first, because CREATE TRIGGER needs it to exist. Each table
 * is then checked against the catalog and its trigger created, dropped or left alone, so a
 * repeated run touches only the triggers that differ.
 */
#include "db/live/live_triggers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/util/sql_quote.h"

namespace kr::db {

namespace {
// Whole names, matched exactly: a table that merely starts with one of them still gets the
// trigger.
constexpr std::array<std::string_view, 12> kQuietTables = {
    "print_jobs",          "sync_changes",      "domain_events",          "phone_devices",
    "schema_migrations",   "register_sessions", "phone_device_people",    "register_session_transfer_locks",
    "product_codes",  // derived from products by triggers on every database
    "sync_compacted",  // the journal's own bookkeeping
    "sync_identity",
    "write_requests",  // the replies kept for writes sent again: the write's own rows announce it
};
}  // namespace

bool carries_live_trigger(std::string_view table) {
  return std::find(kQuietTables.begin(), kQuietTables.end(), table) == kQuietTables.end();
}

void install_live_triggers(Connection& pg) {
  pg.batch(
      "CREATE OR REPLACE FUNCTION kr_notify_change() RETURNS trigger AS $$\n"
      "BEGIN\n"
      "  PERFORM pg_notify('kr_changes', TG_TABLE_NAME);\n"
      "  RETURN NULL;\n"
      "END;\n"
      "$$ LANGUAGE plpgsql;");
  const std::vector<std::string> tables = pg.list("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema()",
                                                  {}, [](const Row& r) { return r.text(0); });
  const std::string trigger(kLiveTrigger);
  for (const std::string& table : tables) {
    const std::string quoted = quote_sql_identifier(table);
    // to_regclass reads its text as an SQL identifier, so an unquoted mixed-case name would be
    // folded to lower case and miss its table.
    const bool exists = pg.exists(
        "SELECT 1 FROM pg_trigger WHERE tgname = $1 AND tgrelid = to_regclass($2) AND NOT tgisinternal",
        {trigger, quoted});
    if (!carries_live_trigger(table)) {
      if (exists) pg.batch("DROP TRIGGER " + trigger + " ON " + quoted);
    } else if (!exists) {
      // Fires once per statement, even one that changes no row; TRUNCATE is not among its events.
      pg.batch("CREATE TRIGGER " + trigger + " AFTER INSERT OR UPDATE OR DELETE ON " + quoted +
               " FOR EACH STATEMENT EXECUTE FUNCTION kr_notify_change()");
    }
  }
}

}  // namespace kr::db
