#pragma once
// Cash movements and the running totals of a work session, as the sale,
// refund and other cash paths use them inside their own transaction. Each
// step throws kr::Error; the caller then abandons its transaction, so
// nothing of the operation stays.
#include <optional>
#include <string>
#include <string_view>

#include "db/cash/cash_records.h"
#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::cash {

// Stores the movement: a later post of the same id overwrites every column
// but the posting stamps (posting_day, closure_id). Checks nothing.
void cash_movement_upsert(db::Connection& c, const CashMovement& m);

// True for the ids the system derives for its own movements and stores
// through cash_movement_upsert, which replaces whatever row holds the id:
// a sale's cash, a refund's, a sale put on account, an expense's (the staff
// payments' among them), a handover's, a purchase's, an exchange's
// settlement and a transfer's two legs. A movement whose id its caller
// chooses (a window's pay-in or pay-out, a phone's customer payment) may
// not take one of these: booked first, it would be silently replaced by
// the system's own movement later, and the drawer's movements and its
// expected cash would part.
bool system_movement_id(std::string_view id);
// The same test in SQL over an id column ("m.id").
std::string system_movement_sql(std::string_view column);
// In SQL over an id column: true for the movements another document writes
// and books in its own journal (every system movement but the payment taken
// when a cash sale goes on account, which is a customer's).
std::string booked_elsewhere_sql(std::string_view column);

// What a sale puts in or takes out of the drawer: its total in cents, the
// figure the till asks for. A total kept with a discount's or a weight's
// fraction of a cent would make the drawer expect what no one can hand
// over: ten sales at 8.091 collected as 8.09 were a false shortage of 0.01.
double sale_cash_amount(const sales::Sale& sale);

// Adds the sale to its session's totals: sales_total and, when paid
// exactly "cash", expected_cash by its total in cents. The session must be
// active, of the sale's register and of its date (or undated): otherwise
// "kr:session.missing".
void session_totals_add(db::Connection& c, std::string_view session_id, const sales::Sale& sale);

// Takes a refunded amount back out of the sales total of the session that
// made the sale while that session is active; its expected cash never moves
// (the cash leaves the paying-out drawer, refund_cash_effect). A sale without
// a session, a session that no longer exists or has ended, or a session
// whose business day is no longer open change nothing and are no refusal.
void session_totals_sub(db::Connection& c, const sales::Sale& sale, double amount);

// Refuses a sale on a session that cannot take one: "kr:session.required"
// (no such session), "kr:session.ended", "kr:session.counting". On
// PostgreSQL the session row stays locked until the caller's commit.
void require_open_work_session(db::Connection& c, std::string_view session_id);

// The register's newest open shift: its id and business date. Read, not
// locked: the checkout asks it before its own transaction, where a row lock
// would end with the statement and only cost a write of the shared row.
struct OpenShiftRef {
  std::string id;
  std::string business_date;
};
std::optional<OpenShiftRef> open_shift_lookup(db::Connection& c, std::string_view register_id);

// The newest active, uncounted session of that register and user, of that
// date or undated (PostgreSQL locks the row).
std::optional<std::string> countable_session_lookup(db::Connection& c, std::string_view register_id,
                                                    std::string_view user_id, std::string_view business_date);

// The movement the register checkout supplies for a cash payment whose cash
// total is not 0 (none otherwise): id "cash-for-" + sale id, so a sale posted
// again replaces it; "sale" with note "kr:note.sale {"client":n}" when the
// total is above 0, "return" with "kr:note.direct-refund {..}" below; the
// amount is the absolute total; user, register, date, session and shift are
// the sale's.
std::optional<CashMovement> sale_cash_movement(const sales::Sale& sale, std::string timestamp);

}  // namespace kr::cash
