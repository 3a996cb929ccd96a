#pragma once
// Pending handovers: the reads of open handovers and the next cashier's
// answer to one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cash/handover_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

extern const std::string_view kHandoverColumns;
PendingHandover handover_row(const db::Row& r);

// The register's open handover (pending, disputed or awaiting_manager).
std::optional<PendingHandover> handover_pending_get(db::DbState& db, std::string_view register_id);
// The open handovers of every register on that date, newest first.
std::vector<PendingHandover> handover_pending_list(db::DbState& db, std::string_view business_date);

struct HandoverAnswer {
  std::string handover_id;
  std::string register_id;  // this PC's register
  std::string user_id;
  std::string user_name;
  std::string decision;  // "accept", "recount", "refuse"
  std::optional<double> recounted;
  std::optional<std::string> note;
  std::string new_session_id;
  std::string now;
};

// The stored outcome: the handover after the answer, the receiving session
// (stored form) when there is one, and whether a manager must decide.
struct HandoverOutcome {
  PendingHandover handover;
  std::optional<WorkSession> session;
  bool requires_manager = false;
};

// Accepting opens the caller's session on the register with opening_cash =
// expected_cash = the day's custody expected cash once the drawer is linked,
// and books one "handover" movement of the offered amount. A recount 0.005
// or more away, or a refusal, sends it to a manager. Answers repeated by the
// same cashier write nothing and return the stored outcome.
HandoverOutcome handover_respond_tx(db::DbState& db, const HandoverAnswer& a);

}  // namespace kr::cash
