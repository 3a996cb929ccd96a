#pragma once
// The PostgreSQL keys that order the cash writers of every till sharing one
// database. One order everywhere, so two tills never deadlock: the day's
// closure key (shared; the day closure holds it exclusively), then the
// register key, then row locks (shift rows before session rows, sessions by
// ascending id; a handover row only under its register key). A key that is
// learnt from a row is taken after a plain read of that row, and the row is
// then locked and checked again. On SQLite "BEGIN IMMEDIATE" already
// serialises the writers, so both calls do nothing there.
#include <string_view>

#include "db/frame/connection.h"

namespace kr::cash {

// pg_advisory_xact_lock_shared(hashtext('closure:' || day)): every writer of
// a dated row takes it before anything else, so a closure in progress waits
// for the tills mid-write instead of deadlocking with them.
void lock_closure_day_shared(db::Connection& c, std::string_view business_date);

// pg_advisory_xact_lock(hashtext(register id)): starts, handover answers and
// resolutions, ends and counts of one register queue one behind the other.
void lock_register_key(db::Connection& c, std::string_view register_id);

}  // namespace kr::cash
