#pragma once
// Filed VAT periods and the writers they lock out. On PostgreSQL the writers
// of dated documents hold this key shared from their check of the filed
// periods to their commit, and filing or adjusting holds it alone from its
// own checks to its commit: a document never lands in a period that another
// till is filing. On SQLite the writer's lock already serialises them, and
// nothing is done.
#include "db/frame/connection.h"

namespace kr::vat {

inline void hold_vat_periods_shared(db::Connection& c) {
  if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock_shared(hashtext('kr:vat-periods'))");
}
inline void hold_vat_periods_alone(db::Connection& c) {
  if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext('kr:vat-periods'))");
}

}  // namespace kr::vat
