#include "db/sync/change_journal.h"

#include <algorithm>
#include <array>
#include <iostream>

#include "db/util/ids.h"

namespace kr::db {

namespace {
// Tables whose rows never travel to phones or other windows: device secrets,
// the journals themselves, per-till session state and bulky attachments.
constexpr std::array<std::string_view, 22> kPrivateTables = {
    "print_jobs",          "sync_changes",      "phone_devices",       "domain_events",
    "sqlite_sequence",     "register_sessions", "schema_migrations",   "profile_migrations",
    "phone_device_people", "expense_attachments", "purchase_attachments", "register_session_transfer_locks",
    "product_codes",  // derived from products by triggers on every database
    "catalog_link_checks",  // this database's notes for its next opening
    "sync_compacted",       // how far the journal's compaction has reached
    "sync_identity",        // which journal this is
    "write_requests",       // the replies kept for writes sent again
    "ledger_sale_months",   // derived from sales by triggers on every database
    "ledger_other_months",  // likewise, and its sums hold the staff's pay
    "item_last_sales",      // likewise
    "item_last_sales_stale",
    "item_last_sales_raising",  // empty outside the transaction writing a sale
};
}  // namespace

bool is_journaled_table(std::string_view name) {
  return std::find(kPrivateTables.begin(), kPrivateTables.end(), name) == kPrivateTables.end();
}

void journal_identity_install(Connection& c) {
  c.batch("CREATE TABLE IF NOT EXISTS sync_identity (id INTEGER PRIMARY KEY CHECK (id = 1), journal TEXT NOT NULL)");
  c.execute(c.is_sqlite() ? "INSERT OR IGNORE INTO sync_identity (id, journal) VALUES (1, ?1)"
                          : "INSERT INTO sync_identity (id, journal) VALUES (1, $1) ON CONFLICT (id) DO NOTHING",
            {new_id("journal")});
}

std::string sync_journal_identity(Connection& c) {
  const bool present = c.is_sqlite()
                           ? c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sync_identity'")
                           : c.exists("SELECT 1 WHERE to_regclass('sync_identity') IS NOT NULL");
  if (!present) return "";
  return c.optional("SELECT journal FROM sync_identity WHERE id = 1", {}, [](const Row& r) { return r.text(0); })
      .value_or("");
}

void install_change_journal(DbState& db) {
  if (db.poisoned()) return;
  try {
    db.run([](Connection& c) {
      if (c.is_sqlite()) {
        sync_triggers_install_sqlite(c);
      } else {
        sync_triggers_install_pg(c);
      }
    });
  } catch (const Error& e) {
    if (db.poisoned()) return;
    std::cerr << (std::string("The journal of changes for linked phones could not be set up: ") + e.what() + "\n")
              << std::flush;
  }
}

}  // namespace kr::db
