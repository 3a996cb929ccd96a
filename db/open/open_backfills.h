#pragma once
// Set-based repairs that the opening runs every time; each finds nothing to
// do on a second run. They run on the caller's connection and transaction.
#include "db/frame/connection.h"

namespace kr::db {

// Sessions without an opening cash get expected cash minus their net cash
// movements, floored at 0, unless that is below -0.005 (then it stays NULL).
void opening_cash_backfill(Connection& c);

// Every register has a cash location of kind 'register' with the same id,
// name and archived_at; the safe and the bank locations exist.
void cash_location_backfill(Connection& c);

// On an open day, the last completed session of a register that offered a
// handover nobody took becomes a pending handover, unless the register
// already has one pending, disputed or awaiting a manager.
void pending_handover_backfill(Connection& c);

// The register every database starts with, "Caisse principale"; an existing
// one (even renamed) is left alone.
void seed_main_register(Connection& c);

}  // namespace kr::db
