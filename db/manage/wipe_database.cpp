#include "db/manage/wipe_database.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/migrations/catalog_refs_backfill.h"
#include "db/open/schema_step.h"
#include "db/sync/change_journal.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

constexpr std::string_view kDeleteOtherSettings =
    "DELETE FROM app_settings WHERE key NOT IN ('auth.instance-secret', 'kr-backup-recovery-code');";

// The change journal: emptied like any other table, but its revisions carry
// on, as the domain events' cursors do.
constexpr std::string_view kJournalTable = "sync_changes";

bool sqlite_table_exists(Connection& c, std::string_view name) {
  return c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
}

}  // namespace

bool wipe_keeps_table(std::string_view table) {
  return std::find(kWipeKeptTables.begin(), kWipeKeptTables.end(), table) != kWipeKeptTables.end();
}

void wipe_database_sqlite(Connection& c) {
  Transaction tx(c, TxMode::Deferred);

  // Without triggers the deletes below journal nothing, notify nothing and
  // meet no guard (the seal guards refuse deleting sealed rows).
  const auto triggers = c.list("SELECT name FROM sqlite_master WHERE type = 'trigger'", {},
                               [](const Row& r) { return r.text(0); });
  for (const std::string& name : triggers) c.batch("DROP TRIGGER IF EXISTS " + quote_sql_identifier(name) + ";");

  // Rows of one emptied table may point at rows of another emptied earlier
  // or later: the keys are checked once, at commit.
  c.batch("PRAGMA defer_foreign_keys = ON;");
  const auto tables = c.list("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                             [](const Row& r) { return r.text(0); });
  for (const std::string& table : tables) {
    if (!wipe_keeps_table(table)) c.batch("DELETE FROM " + quote_sql_identifier(table) + ";");
  }
  c.batch(kDeleteOtherSettings);
  if (sqlite_table_exists(c, "domain_events")) c.batch("DELETE FROM domain_events;");
  if (c.exists("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")) {
    c.batch("DELETE FROM sqlite_sequence WHERE name NOT IN ('domain_events', 'sync_changes');");
  }

  apply_sqlite_schema(c);
  reinstall_catalog_link_checks(c);
  // The start-up installs the journal's triggers after the schema; put them
  // back the same way, or phones would miss every change until a restart.
  // Its identity is drawn anew: the phones copy the shop again.
  if (sqlite_table_exists(c, kJournalTable)) sync_triggers_install_sqlite(c);
  tx.commit();
}

void wipe_database_pg(Connection& c) {
  Transaction tx(c, TxMode::Deferred);
  const auto tables =
      c.list("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY tablename", {},
             [](const Row& r) { return r.text(0); });
  std::string list;
  bool journal = false;
  bool events = false;
  for (const std::string& table : tables) {
    if (table == kJournalTable) {
      journal = true;
      continue;
    }
    if (table == "domain_events") events = true;
    if (wipe_keeps_table(table)) continue;
    if (!list.empty()) list += ", ";
    list += quote_sql_identifier(table);
  }
  if (!list.empty()) c.batch("TRUNCATE TABLE " + list + " RESTART IDENTITY;");
  c.batch(kDeleteOtherSettings);
  // Emptied without restarting their sequences: cursors and revisions keep
  // growing.
  if (events) c.batch("TRUNCATE TABLE domain_events;");
  if (journal) c.batch("TRUNCATE TABLE sync_changes;");
  // A new journal identity, as on SQLite: the phones' copies hold rows the
  // emptied journal no longer names, so they copy the shop again.
  if (journal) journal_identity_install(c);
  tx.commit();
}

void wipe_database(DbState& db) {
  db.run([](Connection& c) {
    if (c.is_sqlite()) wipe_database_sqlite(c);
    else wipe_database_pg(c);
  });
}

}  // namespace kr::db
