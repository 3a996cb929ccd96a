#include "db/sync/change_journal.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace kr::db {

namespace {
// Tables whose rows never travel to phones or other windows: device secrets,
// the journals themselves, per-till session state and bulky attachments.
constexpr std::array<std::string_view, 16> kPrivateTables = {
    "print_jobs",          "sync_changes",      "phone_devices",       "domain_events",
    "sqlite_sequence",     "register_sessions", "schema_migrations",   "profile_migrations",
    "phone_device_people", "expense_attachments", "purchase_attachments", "register_session_transfer_locks",
    "product_codes",  // derived from products by triggers on every database
    "catalog_link_checks",  // this database's notes for its next opening
    "sync_compacted",       // how far the journal's compaction has reached
    "write_requests",       // the replies kept for writes sent again
};
}  // namespace

bool is_journaled_table(std::string_view name) {
  return std::find(kPrivateTables.begin(), kPrivateTables.end(), name) == kPrivateTables.end();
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
