/*
 * Fills in rows and values missing from the cash tables, in set-based SQL with no row loop in C++.
 * The functions share nothing but the tables: cash locations are copied from registers, so a
 * register seeded afterwards gets its location only when that copy runs again. Inserts skip rows
 * already stored and updates pick only rows that still differ or lack a value, which makes repeats
 * harmless.
 */
#include "db/open/open_backfills.h"

#include <fmt/format.h>

namespace kr::db {

namespace {

// Correlated on work_sessions.id, so it works only inside a statement over work_sessions. Movement
// types other than these four count as 0, and a session without movements gives 0, not NULL.
constexpr std::string_view kSessionNetCash =
    "(SELECT COALESCE(SUM(CASE WHEN m.type IN ('sale', 'add') THEN m.amount "
    "WHEN m.type IN ('remove', 'return') THEN -m.amount ELSE 0 END), 0) "
    "FROM cash_movements m WHERE m.session_id = work_sessions.id)";

// The newest handover-offering completed session per register on an open day.
constexpr std::string_view kHandoverCandidates =
    "SELECT 'handover-legacy-' || c.id, c.id, c.register_id, c.business_date, COALESCE(c.end_time, c.start_time), "
    "c.user_id, c.user_name, c.handover_amount, 'pending' FROM (SELECT ws.id, ws.register_id, ws.business_date, "
    "ws.end_time, ws.start_time, ws.user_id, ws.user_name, ws.handover_amount, ROW_NUMBER() OVER "
    "(PARTITION BY ws.register_id ORDER BY ws.end_time DESC NULLS LAST, ws.id DESC) AS rn FROM work_sessions ws "
    "WHERE ws.status = 'completed' AND ws.handover_amount IS NOT NULL AND ws.handed_over_to_session_id IS NULL "
    "AND EXISTS (SELECT 1 FROM shifts s WHERE s.register_id = ws.register_id AND s.status = 'open' "
    "AND (s.business_date = ws.business_date OR ws.business_date = ''))) c "
    "WHERE c.rn = 1 AND NOT EXISTS (SELECT 1 FROM pending_handovers p WHERE p.register_id = c.register_id "
    "AND p.status IN ('pending', 'disputed', 'awaiting_manager'))";

// Same order as the columns of kHandoverCandidates, which are matched by position: change both
// together.
constexpr std::string_view kHandoverColumns =
    "(id, from_session_id, register_id, business_date, created_at, created_by, from_user_name, offered_amount, status)";

}  // namespace

void opening_cash_backfill(Connection& c) {
  // Expected cash 150 with net movements of 50 gives 100; a difference of -0.003 is taken as
  // rounding and becomes 0, while -0.01 leaves the row alone. A NULL expected_cash fails the
  // comparison, so that row stays NULL too.
  c.execute(fmt::format("UPDATE work_sessions SET opening_cash = {0}(0, expected_cash - {1}) "
                        "WHERE opening_cash IS NULL AND expected_cash - {1} >= -0.005",
                        c.pick("MAX", "GREATEST"), kSessionNetCash));
}

void cash_location_backfill(Connection& c) {
  if (c.is_sqlite()) {
    c.execute(
        "INSERT OR IGNORE INTO cash_locations (id, kind, name, archived_at) "
        "SELECT id, 'register', name, archived_at FROM registers");
    // The insert above ignores locations already there, so a renamed or archived register is
    // carried over here. IS NOT compares NULLs as values, so archiving or restoring a register
    // counts as a difference.
    c.execute(
        "UPDATE cash_locations SET name = (SELECT r.name FROM registers r WHERE r.id = cash_locations.id), "
        "archived_at = (SELECT r.archived_at FROM registers r WHERE r.id = cash_locations.id) "
        "WHERE kind = 'register' AND EXISTS (SELECT 1 FROM registers r WHERE r.id = cash_locations.id "
        "AND (r.name IS NOT cash_locations.name OR r.archived_at IS NOT cash_locations.archived_at))");
    // Fixed ids keep this to one safe and one bank; a row already stored under them keeps its
    // name.
    c.execute(
        "INSERT OR IGNORE INTO cash_locations (id, kind, name) "
        "VALUES ('safe-main', 'safe', 'Coffre'), ('bank-main', 'bank', 'Banque')");
  } else {
    // ON CONFLICT DO UPDATE locks every conflicting row, even those its WHERE
    // leaves alone: run inside a transfer or a closure, it locked every
    // register's location, in no set order, and two tills doing so deadlocked.
    // Missing rows are added and only differing rows updated, so a refresh
    // that finds nothing to change locks nothing.
    c.execute(
        "INSERT INTO cash_locations (id, kind, name, archived_at) SELECT r.id, 'register', r.name, r.archived_at "
        "FROM registers r WHERE NOT EXISTS (SELECT 1 FROM cash_locations l WHERE l.id = r.id) "
        "ON CONFLICT (id) DO NOTHING");
    c.execute(
        "UPDATE cash_locations SET name = r.name, archived_at = r.archived_at FROM registers r "
        "WHERE r.id = cash_locations.id AND cash_locations.kind = 'register' "
        "AND (cash_locations.name IS DISTINCT FROM r.name OR cash_locations.archived_at IS DISTINCT FROM r.archived_at)");
    c.execute(
        "INSERT INTO cash_locations (id, kind, name) VALUES ('safe-main', 'safe', 'Coffre'), ('bank-main', 'bank', 'Banque') "
        "ON CONFLICT (id) DO NOTHING");
  }
}

void pending_handover_backfill(Connection& c) {
  if (c.is_sqlite()) {
    c.execute(fmt::format("INSERT OR IGNORE INTO pending_handovers {} {}", kHandoverColumns, kHandoverCandidates));
  } else {
    // No conflict target is named, so a clash on any unique constraint skips the row instead of
    // failing the opening.
    c.execute(fmt::format("INSERT INTO pending_handovers {} {} ON CONFLICT DO NOTHING", kHandoverColumns, kHandoverCandidates));
  }
}

void seed_main_register(Connection& c) {
  // Only the id decides whether the register exists, so a changed name or machine_id survives.
  c.execute(c.pick("INSERT OR IGNORE INTO registers (id, name, machine_id) VALUES (?1, ?2, NULL)",
                   "INSERT INTO registers (id, name, machine_id) VALUES ($1, $2, NULL) ON CONFLICT (id) DO NOTHING"),
            {"register-main", "Caisse principale"});
}

}  // namespace kr::db
