#pragma once
// The rows of work_sessions: the one column list every read uses, the row
// reader, the whole-record upsert, the shared reads and the settlement rule
// that every way of ending a session applies.
//
// Functions taking a Connection run inside the caller's lock and
// transaction; those taking DbState take the lock themselves.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/auth/session_check.h"
#include "db/cash/cash_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

// "id, user_id, ..., handed_over_from_session_id", in record order.
extern const std::string_view kSessionColumns;

WorkSession work_session_row(const db::Row& r);

// The session with that id whatever its status; on PostgreSQL with
// `for_update` the row is locked until the caller's transaction ends.
std::optional<WorkSession> work_session_by_id(db::Connection& c, std::string_view id, bool for_update = false);

// Insert of all 18 columns, every other column replaced on a conflict of
// id; posting_day and closure_id are never written.
void save_work_session(db::Connection& c, const WorkSession& s);

// The newest active session of that user on that register; with a date,
// only sessions of that date or undated ones.
std::optional<WorkSession> work_session_active_read(db::DbState& db, std::string_view user_id,
                                                    std::string_view register_id,
                                                    const std::optional<std::string>& business_date);

// The session with that id whatever its status, or none.
std::optional<WorkSession> load_work_session(db::DbState& db, std::string_view id);

// Every session of exactly that business date, newest start first.
std::vector<WorkSession> work_sessions_by_date(db::DbState& db, std::string_view business_date);

// What ending a session asks of the settlement.
struct SettleInput {
  double sales_revenue = 0;
  double net_cash = 0;  // the session's theoretical expected cash (no float)
  std::optional<double> counted;
  std::optional<std::string> note;
  std::string closer;
  bool hands_over = false;
  std::string end_time;
};

// Settles `s` in memory: true when it completed, false when it stays in
// counting for want of a note. Refusals: "L'ouverture de cette session
// historique n'est pas reconstructible; un responsable doit compter le
// tiroir", "Le solde attendu de cette session n'est pas reconcilable",
// "Le comptage est deja verrouille; seul un responsable peut le corriger"
// (all three leave `s` untouched) and "Comptez le tiroir avant de le passer
// au caissier suivant".
bool settle_work_session(WorkSession& s, const SettleInput& in);

// A threshold of cash counts as reached within 1e-9, so that 100.005 - 100
// (a hair below 0.005 in binary) reaches 0.005.
inline bool reaches(double difference, double threshold) { return difference >= threshold - 1e-9; }

// The session as `caller` may see it.
WorkSessionView work_session_view(const WorkSession& s, const auth::SessionUser& caller);

}  // namespace kr::cash
