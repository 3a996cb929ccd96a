#pragma once
// Emptying the business data of the active database, for a shop that starts
// over. What survives is what a till needs to start again on the same PC
// and in the same shop: the registers, the chart of accounts and its
// mappings, the bank accounts, the cash locations, the store profile, the
// serial device profiles, the migration marks, and of the settings only this
// PC's signing secret and the backup recovery code.
//
// Numbering starts again for every emptied table except the two journals
// that others follow by number: the domain events (cursor) and the change
// journal (revision). A reader holding a cursor or revision from before the
// wipe must see every later write as newer.
#include <array>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::db {

// Tables whose rows the wipe leaves in place (names compared exactly).
inline constexpr std::array<std::string_view, 10> kWipeKeptTables = {
    "registers",     "gl_accounts",    "gl_mappings",       "app_settings",          "store_profile",
    "bank_accounts", "cash_locations", "schema_migrations", "serial_device_profiles", "domain_events",
};
// The only settings that survive.
inline constexpr std::array<std::string_view, 2> kWipeKeptSettings = {"auth.instance-secret", "kr-backup-recovery-code"};

bool wipe_keeps_table(std::string_view table);

// Under the database lock, in one transaction: empties every other table of
// the database (SQLite: every table not named "sqlite_…"; PostgreSQL: every
// table of the current schema), the other settings and the domain events.
// On SQLite the triggers are dropped first so that the deletes fire none, and
// come back before the commit: the schema's (the schema step runs again
// inside the transaction) and, when the change journal exists, the
// journal's. Any failure rolls everything back and throws kr::Error with the
// dialect's text ("Failed to lock db" for a poisoned lock).
void wipe_database(DbState& db);

// The same on a connection the caller holds (no transaction open).
void wipe_database_sqlite(Connection& c);
void wipe_database_pg(Connection& c);

}  // namespace kr::db
