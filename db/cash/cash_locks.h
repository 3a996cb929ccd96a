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

// When a key is asked for: at once, or with the transaction's next statement
// (or its commit), in one round trip with it (Connection::execute_later). A
// key asked for with the next statement is still taken before anything that
// statement reads or writes; a wait or a deadlock on it fails that statement.
enum class KeyTaken { Now, WithNextStatement };

// pg_advisory_xact_lock_shared(hashtext('closure:' || day)): every writer of
// a dated row takes it before anything else, so a closure in progress waits
// for the tills mid-write instead of deadlocking with them.
void lock_closure_day_shared(db::Connection& c, std::string_view business_date,
                             KeyTaken when = KeyTaken::Now);

// pg_advisory_xact_lock(hashtext(register id)): starts, handover answers and
// resolutions, ends and counts of one register queue one behind the other.
void lock_register_key(db::Connection& c, std::string_view register_id, KeyTaken when = KeyTaken::Now);

// pg_advisory_xact_lock(hashtext(key)) on PostgreSQL, as `when` says.
void lock_key(db::Connection& c, const std::string& key, KeyTaken when);

}  // namespace kr::cash
