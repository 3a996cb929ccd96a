#pragma once
// The cash-session steps that a sale writer runs inside its own
// transaction: the cashier's work session check, the session's totals, the
// drawer's cash movement, the register's open shift and the business-day
// key. They live behind this one header so that the sale writers do not
// depend on how the cash area stores its sessions; the cash area's own
// operations take the same statements and keys.
#include <optional>
#include <string>

#include "db/cash/cash_records.h"
#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::sales::cash_steps {

// PostgreSQL: the business day's key, the first lock of every posting
// transaction (the day closure takes it too), so a closure and a sale of the
// same day queue. Nothing on SQLite.
void lock_business_day(db::Connection& c, const std::string& business_date);

// The work session must exist ("kr:session.required"), be active
// ("kr:session.ended") and not be counted yet ("kr:session.counting").
// PostgreSQL reads the row FOR UPDATE.
void require_open_work_session(db::Connection& c, const std::string& session_id);

// sales_total += total, expected_cash += total for a cash sale, on the
// active session of the sale's register and business date (or an undated
// one); no such session: "kr:session.missing".
void session_totals_add(db::Connection& c, const Sale& sale);

// sales_total −= amount, expected_cash −= amount for a cash sale; nothing
// for a sale without session. No row-count check.
void session_totals_sub(db::Connection& c, const Sale& sale, double amount);

// Inserts or rewrites one cash movement (all twelve columns).
void cash_movement_upsert(db::Connection& c, const cash::CashMovement& m);

struct OpenShift {
  std::string id;
  std::string business_date;
};
// The register's latest open shift (by opened_at) whose business date is
// `business_date` or empty.
std::optional<OpenShift> open_shift_of_register(db::Connection& c, const std::string& register_id,
                                                const std::string& business_date);

// What the checkout checks of a work session before posting.
struct SessionFacts {
  std::string id;
  std::string user_id;
  std::string user_name;
  std::string register_id;
  std::string business_date;
  std::string status;
};
std::optional<SessionFacts> load_work_session(db::Connection& c, const std::string& session_id);

}  // namespace kr::sales::cash_steps
