#pragma once
// The schema step of every opening: the dialect's script, the added columns,
// the pay-line and stamp guards, the opening-cash and cash-location
// back-fills, the family index, the posting-day migration and guards, and
// the legacy batch receipts. Every statement is create-if-missing, replace or
// a back-fill that only touches rows still lacking its value, so the step
// runs again at every opening and finds nothing to do on a current database.
// A database that records a newer schema level is refused first, before
// anything is written or replaced; the step ends by recording its own level.
#include "db/frame/connection.h"

namespace kr::db {

// SQLite, without a transaction of its own (the data wipe runs it inside
// its own).
void apply_sqlite_schema(Connection& c);
// "BEGIN DEFERRED", apply_sqlite_schema, "COMMIT"; rolled back on failure.
void apply_sqlite_schema_tx(Connection& c);

// PostgreSQL, as one transaction under the advisory lock on
// hashtext('work-sessions-opening-cash-v1'): two tills opening one database
// together run it one after the other, and a failure leaves the database as
// it was.
void apply_postgres_schema_tx(Connection& c);

}  // namespace kr::db
