/*
 * Writes drawer movements, tells system-made movement ids from the rest, and keeps the running
 * totals of work sessions. The database functions run on the caller's connection and open no
 * transaction of their own, so a movement and its session totals stand or fall together only
 * inside a transaction the caller holds.
 */
#include "db/cash/cash_movements.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/sales/money.h"
#include "db/util/coded_text.h"

namespace kr::cash {

// A second write with the same id replaces the other columns instead of adding a row, so repeating
// a movement does not count its cash twice.
void cash_movement_upsert(db::Connection& c, const CashMovement& m) {
  static constexpr std::string_view tmpl =
      "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
      "business_date, session_id, shift_id, source_id) "
      "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}) "
      "ON CONFLICT(id) DO UPDATE SET type = excluded.type, amount = excluded.amount, "
      "timestamp = excluded.timestamp, note = excluded.note, user_id = excluded.user_id, "
      "user_name = excluded.user_name, register_id = excluded.register_id, "
      "business_date = excluded.business_date, session_id = excluded.session_id, "
      "shift_id = excluded.shift_id, source_id = excluded.source_id";
  static const db::RenderedSql sql(tmpl);
  // Nothing reads the count: on PostgreSQL the row goes out with the
  // transaction's next statement.
  c.execute_later(sql.in(c), {m.id, m.type, m.amount, m.timestamp, m.note, m.userId, m.userName, m.registerId,
                              m.businessDate, m.sessionId, m.shiftId, m.sourceId});
}

namespace {
// Also starts with cash-on-account-, one of the prefixes below, so such an id counts as a system
// movement until booked_elsewhere_sql takes it out.
constexpr std::string_view kOnAccountPaidPrefix = "cash-on-account-paid-";
// Drives both the C++ test and its SQL form, which keeps the two in step when a prefix is added.
constexpr std::string_view kDerived[] = {"cash-for-",     "cash-refund-",   "cash-on-account-",    "cash-expense-",
                                         "cash-handover-", "purchase-cash-", "exchange-settlement-"};
}  // namespace

bool system_movement_id(std::string_view id) {
  for (const std::string_view prefix : kDerived)
    if (id.starts_with(prefix)) return true;
  return id.find(':') != std::string_view::npos;
}

std::string booked_elsewhere_sql(std::string_view column) {
  // What a customer paid at once when a cash sale went on account is the
  // one system movement that is a customer's payment.
  return "(" + system_movement_sql(column) + " AND substr(" + std::string(column) + ", 1, " +
         std::to_string(kOnAccountPaidPrefix.size()) + ") <> '" + std::string(kOnAccountPaidPrefix) + "')";
}

// Compares prefixes with substr because that is exact, like starts_with, whereas LIKE ignores
// ASCII case by default in SQLite. `column` is pasted in as it stands, so it must be a column name
// from the code, not a value.
std::string system_movement_sql(std::string_view column) {
  std::string out = "(" + std::string(column) + " LIKE '%:%'";
  for (const std::string_view prefix : kDerived)
    out += " OR substr(" + std::string(column) + ", 1, " + std::to_string(prefix.size()) + ") = '" +
           std::string(prefix) + "'";
  return out + ")";
}

double sale_cash_amount(const sales::Sale& sale) { return sales::round_cents(sale.total); }

// A cash sale of 30 adds 30 to both figures, a sale paid otherwise only to sales_total. The
// conditions sit in the UPDATE itself, so a session that has ended, belongs to another register or
// carries another date changes no row and is refused as missing.
void session_totals_add(db::Connection& c, std::string_view session_id, const sales::Sale& sale) {
  const double total = sale_cash_amount(sale);
  const double cash = sale.paymentMethod == "cash" ? total : 0.0;
  const auto changed = c.execute(
      c.render("UPDATE work_sessions SET sales_total = sales_total + {p1}, expected_cash = expected_cash + {p2} "
               "WHERE id = {p3} AND status = 'active' AND register_id = {p4} "
               "AND (business_date = {p5} OR business_date = '')"),
      {total, cash, std::string(session_id), sale.registerId, sale.businessDate});
  if (changed != 1) fail(coded_error("session.missing"));
}

// Unlike session_totals_add, does not check the row count: leaving an ended session or a closed
// day untouched is an expected outcome. A day with no business_days row does not block the update.
// `amount` is subtracted, so 20 paid back is passed as 20.
void session_totals_sub(db::Connection& c, const sales::Sale& sale, double amount) {
  if (!sale.sessionId) return;
  // Only the sales figure moves here: the cash paid back leaves the drawer of
  // the session that pays it out (refund_cash_effect), which is seldom the
  // one that took it. A closed (or closing) day keeps its figures, and so
  // does a session already ended and settled.
  c.execute(c.render("UPDATE work_sessions SET sales_total = sales_total - {p1} "
                     "WHERE id = {p2} AND status = 'active' AND NOT EXISTS (SELECT 1 FROM business_days d "
                     "WHERE d.business_date = work_sessions.business_date AND d.state <> 'open')"),
            {amount, *sale.sessionId});
}

void require_open_work_session(db::Connection& c, std::string_view session_id) {
  struct State {
    std::string status;
    bool counted;
  };
  // On PostgreSQL, FOR UPDATE keeps another transaction from ending or counting the session until
  // this one finishes. A count of 0 is still a count: what matters is that actual_cash is not
  // null.
  auto state = c.optional(c.pick("SELECT status, actual_cash FROM work_sessions WHERE id = ?1",
                                 "SELECT status, actual_cash FROM work_sessions WHERE id = $1 FOR UPDATE"),
                          {std::string(session_id)},
                          [](const db::Row& r) { return State{r.text(0), r.opt_real(1).has_value()}; });
  if (!state) fail(coded_error("session.required"));
  if (state->status != "active") fail(coded_error("session.ended"));
  if (state->counted) fail(coded_error("session.counting"));
}

std::optional<OpenShiftRef> open_shift_lookup(db::Connection& c, std::string_view register_id) {
  return c.optional(c.render("SELECT id, business_date FROM shifts WHERE register_id={p1} AND status='open' "
                             "ORDER BY opened_at DESC LIMIT 1"),
                    {std::string(register_id)}, [](const db::Row& r) { return OpenShiftRef{r.text(0), r.text(1)}; });
}

// Leaves out a session whose cash was counted, and on PostgreSQL locks the one found; among
// several, the latest start wins. An undated session fits any date.
std::optional<std::string> countable_session_lookup(db::Connection& c, std::string_view register_id,
                                                    std::string_view user_id, std::string_view business_date) {
  return c.optional(
      c.pick("SELECT id FROM work_sessions WHERE register_id=?1 AND user_id=?2 AND status='active' AND "
             "actual_cash IS NULL AND (business_date=?3 OR business_date='') ORDER BY start_time DESC LIMIT 1",
             "SELECT id FROM work_sessions WHERE register_id=$1 AND user_id=$2 AND status='active' AND "
             "actual_cash IS NULL AND (business_date=$3 OR business_date='') ORDER BY start_time DESC LIMIT 1 "
             "FOR UPDATE"),
      {std::string(register_id), std::string(user_id), std::string(business_date)},
      [](const db::Row& r) { return r.text(0); });
}

std::optional<CashMovement> sale_cash_movement(const sales::Sale& sale, std::string timestamp) {
  if (sale.paymentMethod != "cash" || sale.total == 0) return std::nullopt;
  const bool in = sale.total > 0;
  CashMovement m;
  m.id = "cash-for-" + sale.id;
  m.type = in ? "sale" : "return";
  // The amount is unsigned and the type gives the direction: a total of -12.50 becomes a return of
  // 12.50.
  m.amount = std::fabs(sale_cash_amount(sale));
  m.timestamp = std::move(timestamp);
  m.note = coded_note_text(in ? "sale" : "direct-refund", {{"client", sale.clientNumber}});
  m.userId = sale.cashierId;
  m.userName = sale.cashierName;
  m.registerId = sale.registerId;
  m.businessDate = sale.businessDate;
  m.sessionId = sale.sessionId;
  m.shiftId = sale.shiftId;
  return m;
}

}  // namespace kr::cash
