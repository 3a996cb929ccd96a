/*
 * Ties a sale to its work session, drawer and shift through SQL run on the connection it is
 * handed. Nothing here begins or commits, so on PostgreSQL the locks taken last until the caller's
 * transaction ends. The two checks and the totals' addition report failure as coded errors, while
 * the lookups answer none and leave the verdict to the caller.
 */
#include "db/sales/sale_cash_steps.h"

#include "db/util/coded_text.h"
#include "db/error.h"

namespace kr::sales::cash_steps {

// The lock has no matching unlock: PostgreSQL frees it at commit or rollback. Two texts that hash
// alike merely wait for each other.
void lock_business_day(db::Connection& c, const std::string& business_date) {
  if (!c.is_postgres()) return;
  c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"business-day:" + business_date});
}

void require_open_work_session(db::Connection& c, const std::string& session_id) {
  struct Row {
    std::string status;
    std::optional<double> actual_cash;
  };
  // Holding the row keeps another transaction from ending or counting the session between this
  // check and the caller's later writes.
  auto row = c.optional(c.pick("SELECT status, actual_cash FROM work_sessions WHERE id = ?1",
                               "SELECT status, actual_cash FROM work_sessions WHERE id = $1 FOR UPDATE"),
                        {session_id}, [](const db::Row& r) { return Row{r.text(0), r.opt_real(1)}; });
  if (!row) fail(coded_error("session.required"));
  if (row->status != "active") fail(coded_error("session.ended"));
  // Presence decides, not the amount: a drawer counted at 0 is refused too. An ended session that
  // was also counted has already failed above as ended.
  if (row->actual_cash) fail(coded_error("session.counting"));
}

void session_totals_add(db::Connection& c, const Sale& sale) {
  if (!sale.sessionId) return;
  // A card sale of 50 raises sales_total by 50 and expected_cash by 0, since no money entered the
  // drawer; a negative cash total lowers both.
  const double cash = sale.paymentMethod == "cash" ? sale.total : 0.0;
  // Condition and addition are one statement, so no session can change state between them. The row
  // count is the only sign that nothing matched.
  const std::int64_t n = c.execute(
      c.render("UPDATE work_sessions SET sales_total = sales_total + {p1}, expected_cash = expected_cash + {p2} "
               "WHERE id = {p3} AND status = 'active' AND register_id = {p4} "
               "AND (business_date = {p5} OR business_date = '')"),
      {sale.total, cash, *sale.sessionId, sale.registerId, sale.businessDate});
  if (n == 0) fail(coded_error("session.missing"));
}

// The amount is the caller's, so part of a sale can be taken back: 30 of a 100 cash sale lowers
// both totals by 30. The session is matched by id alone, whatever its status.
void session_totals_sub(db::Connection& c, const Sale& sale, double amount) {
  if (!sale.sessionId) return;
  const double cash = sale.paymentMethod == "cash" ? amount : 0.0;
  c.execute(c.render("UPDATE work_sessions SET sales_total = sales_total - {p1}, expected_cash = expected_cash - {p2} "
                     "WHERE id = {p3}"),
            {amount, cash, *sale.sessionId});
}

// Writing the same id again replaces the row instead of adding a second movement. The values bind
// by position, so their order must follow the column list. Session totals are not touched here.
void cash_movement_upsert(db::Connection& c, const cash::CashMovement& m) {
  c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
                     "business_date, session_id, shift_id, source_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, "
                     "{p8}, {p9}, {p10}, {p11}, {p12}) ON CONFLICT(id) DO UPDATE SET type = excluded.type, "
                     "amount = excluded.amount, timestamp = excluded.timestamp, note = excluded.note, "
                     "user_id = excluded.user_id, user_name = excluded.user_name, register_id = excluded.register_id, "
                     "business_date = excluded.business_date, session_id = excluded.session_id, "
                     "shift_id = excluded.shift_id, source_id = excluded.source_id"),
            {m.id, m.type, m.amount, m.timestamp, m.note, m.userId, m.userName, m.registerId, m.businessDate,
             m.sessionId, m.shiftId, m.sourceId});
}

// Dated and undated shifts compete on opened_at alone, so a later undated one wins over a dated
// one. The returned business date may then be empty.
std::optional<OpenShift> open_shift_of_register(db::Connection& c, const std::string& register_id,
                                                const std::string& business_date) {
  return c.optional(c.render("SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                             "AND (business_date = {p2} OR business_date = '') ORDER BY opened_at DESC LIMIT 1"),
                    {register_id, business_date}, [](const db::Row& r) { return OpenShift{r.text(0), r.text(1)}; });
}

// Takes no row lock and filters on no status, so the facts may be outdated by the time of posting;
// require_open_work_session is the check that locks.
std::optional<SessionFacts> load_work_session(db::Connection& c, const std::string& session_id) {
  return c.optional(c.render("SELECT id, user_id, user_name, register_id, business_date, status FROM work_sessions "
                             "WHERE id = {p1}"),
                    {session_id}, [](const db::Row& r) {
                      return SessionFacts{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5)};
                    });
}

}  // namespace kr::sales::cash_steps
