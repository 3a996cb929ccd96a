#pragma once
// Starting, ending and counting a work session: each one transaction under
// the database lock (SQLite "BEGIN IMMEDIATE"; on PostgreSQL the day's
// closure key, the register key, then the session row FOR UPDATE).
#include <optional>
#include <string>

#include "db/cash/cash_records.h"
#include "db/frame/db_state.h"

namespace kr::cash {

// Stores `fresh` (built by the command: id, user, register, date, start
// time, "active", zero totals) with opening_cash = expected_cash = the
// register's custody expected cash of the day, or returns the caller's own
// active session of that day (or undated) unchanged. Another session active
// on the register is refused in cash control mode "full" ("Cette caisse est
// déjà utilisée par <name>. Son tiroir doit être compté avant d'ouvrir une
// autre session.") and taken over otherwise; an open handover refuses ("Une
// passation de caisse doit être traitée avant d'ouvrir une session") and the
// take-over is rolled back with it.
// `machine_id`, when given, is the machine the caller's guard found bound to
// the register; the start checks it again under the register's key.
WorkSession session_start_tx(db::DbState& db, WorkSession fresh,
                             const std::optional<std::string>& machine_id = std::nullopt);

struct SessionEndRequest {
  std::string session_id;
  std::string register_id;  // this PC's register
  std::optional<double> counted;
  std::optional<std::string> note;
  std::string closer;
  bool hands_over = false;
  std::string end_time;
  std::string handover_id;
};

// Settles the session against its own cash report and stores it, completed
// or still in counting; a completed handing-over session opens its pending
// handover. A session that is no longer active is returned unchanged.
WorkSession session_end_tx(db::DbState& db, const SessionEndRequest& req);

// A manager's count: completes the session with the trimmed note; an earlier
// end time is kept, a recorded count is never replaced.
WorkSession session_manager_count_tx(db::DbState& db, const std::string& session_id, double counted,
                                     const std::string& note, const std::string& manager_id,
                                     const std::string& end_time);

}  // namespace kr::cash
