#include "db/migrations/repair_duplicate_sessions.h"

#include "db/migrations/migration_registry.h"
#include "db/util/ids.h"

namespace kr::db {

namespace {

// All open shifts but the newest of each register (by opened_at, then id).
constexpr std::string_view kCloseDuplicateShifts =
    "UPDATE shifts SET status = 'closed', closed_at = {ts}, "
    "notes = COALESCE(notes, '') || ' [clos automatiquement : doublon]' "
    "WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY register_id "
    "ORDER BY opened_at DESC, id DESC) AS rn FROM shifts WHERE status = 'open') ranked WHERE rn > 1)";

// Candidates are the active sessions whose register has an open shift of the
// same business date (or whose own date is ''); only the newest candidate of
// each register stays active.
constexpr std::string_view kCompleteDuplicateSessions =
    "UPDATE work_sessions SET status = 'completed', end_time = {ts} "
    "WHERE status = 'active' AND id NOT IN (SELECT id FROM (SELECT ws.id, ROW_NUMBER() OVER "
    "(PARTITION BY ws.register_id ORDER BY ws.start_time DESC, ws.id DESC) AS rn FROM work_sessions ws "
    "WHERE ws.status = 'active' AND EXISTS (SELECT 1 FROM shifts s WHERE s.register_id = ws.register_id "
    "AND s.status = 'open' AND (s.business_date = ws.business_date OR ws.business_date = ''))) candidates "
    "WHERE rn = 1)";

}  // namespace

void repair_duplicate_sessions(Connection& c) {
  const std::string ts = now_timestamp_text();
  Transaction tx(c);
  if (c.is_postgres()) {
    take_open_lock(c, kRepairSessionsLockKey);
    c.batch("LOCK TABLE shifts, work_sessions IN SHARE ROW EXCLUSIVE MODE");
  }
  c.execute(c.render(kCloseDuplicateShifts), {ts});
  c.execute(c.render(kCompleteDuplicateSessions), {ts});
  c.batch(
      "CREATE UNIQUE INDEX IF NOT EXISTS uq_shifts_open_per_register ON shifts(register_id) WHERE status = 'open';"
      "CREATE UNIQUE INDEX IF NOT EXISTS uq_sessions_active_per_register ON work_sessions(register_id) "
      "WHERE status = 'active';");
  tx.commit();
}

}  // namespace kr::db
