#pragma once
// The frame of every staff read and write: the database handle's lock, one
// transaction ("BEGIN IMMEDIATE" on SQLite, so even a read waits for no
// writer half-way), and on PostgreSQL the payroll advisory lock first, so the
// staff and pay transactions of all tills sharing the database run one at a
// time.
#include "db/frame/db_state.h"
#include "db/staff/ended_staff.h"

namespace kr::staff {

template <class F>
auto staff_tx(db::DbState& db, F&& fn) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (c.is_postgres()) payroll_lock_pg(c);
    return fn(c);
  });
}

// Whether a flag column holds true (SQLite 0/1, PostgreSQL boolean).
inline bool flag(const db::Row& r, int i) { return !r.is_null(i) && r.boolean(i); }

}  // namespace kr::staff
