/*
 * Pays an approved period in one transaction: every check comes first, so a refusal there stops
 * before an expense is written. The lines are then read once, and that same list gives the total
 * compared with the account's balance, the expenses and the period's stored total. Each expense is
 * linked to its line as soon as it is written, and the change to paid comes last. The event is
 * recorded after the transaction has returned.
 */
#include "db/staff/payroll_pay.h"

#include <cstdio>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_transfers.h"
#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/expenses/expenses.h"
#include "db/ledger/bank_account.h"
#include "db/staff/ended_staff.h"
#include "db/staff/payroll_expense.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/payroll_records.h"
#include "db/staff/payroll_units.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::staff {

void payroll_period_pay_write(db::DbState& db, const std::string& period_id, const std::string& location_id,
                              const Actor& actor) {
  require_id(period_id);
  require_id(location_id);
  const std::string paid_at = now_timestamp_text();
  // The local day: at 00:30 east of UTC the UTC date is yesterday, which may
  // already be closed.
  const std::string day = local_date_today();
  ledger::keep_months_before(db, day);
  // The immediate mode takes SQLite's write lock at the start, so the status and balance read
  // below still hold when the expenses are written; PostgreSQL gets the same from the locks it
  // takes here.
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (c.is_postgres()) payroll_lock_pg(c);
    cash::lock_closure_day_shared(c, day);
    auto kind = c.optional(c.pick("SELECT kind FROM cash_locations WHERE id=?1 AND archived_at IS NULL",
                                  "SELECT kind FROM cash_locations WHERE id=$1 AND archived_at IS NULL FOR UPDATE"),
                           {location_id}, [](const db::Row& r) { return r.text(0); });
    if (!kind) fail("Compte de paiement introuvable");
    if (*kind != "safe" && *kind != "bank") fail("Utilisez le coffre ou la banque pour payer les salaires");
    auto status = c.optional(c.pick("SELECT status FROM payroll_periods WHERE id=?1",
                                    "SELECT status FROM payroll_periods WHERE id=$1 FOR UPDATE"),
                             {period_id}, [](const db::Row& r) { return r.text(0); });
    if (!status) fail("Paie introuvable");
    if (*status != "approved") fail("La paie doit être approuvée avant paiement");
    // With payable_only true, a line already paid by month stops this payment when its net pay
    // reaches 0.005, the same threshold under which the expense loop skips a line.
    refuse_lines_paid_by_month(c, period_id, std::nullopt, true);
    // A person whose pay is decided by hand is paid what was decided, as a
    // line paid alone is: left undecided, the period recorded them paid 0.
    const auto undecided = c.optional(
        c.render("SELECT employee_name FROM payroll_entries WHERE period_id = {p1} AND pay_basis = 'decided' AND "
                 "decided_at IS NULL ORDER BY employee_name LIMIT 1"),
        {period_id}, [](const db::Row& r) { return r.opt_text(0).value_or(""); });
    if (undecided) fail("Décidez d'abord le montant de " + *undecided);
    const auto lines = payroll_entries_select(c, period_id);
    double total = 0;
    for (const auto& l : lines) {
      require_pay_in_bounds(l.basePay, l.allowances);
      total += l.netPay;
    }
    const double balance = cash::payment_location_balance(c, location_id);
    // The margin absorbs rounding in the sum of doubles: lines of 0.10 and 0.20 add up to slightly
    // more than 0.30 and must still pass against a balance of 0.30.
    if (total > balance + 0.0001) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", balance);
      fail(std::string("Solde insuffisant: ") + buf);
    }
    const std::string link =
        c.render("UPDATE payroll_entries SET expense_id={p1} WHERE period_id={p2} AND employee_id={p3}");
    for (const auto& l : lines) {
      // Under half a cent there is nothing to pay: a line at 0 gets no expense and its expense_id
      // is left as it was.
      if (l.netPay < 0.005) continue;
      expenses::Expense e;
      // The id follows from the period and the employee, so a given line maps to one expense id
      // whenever it is built.
      e.id = std::string(kPayMonthExpensePrefix) + period_id + "-" + l.employeeId;
      e.timestamp = paid_at;
      e.business_date = day;
      e.category = std::string(kPayrollExpenseCategory);
      e.amount = l.netPay;
      e.payment_method = "bank";
      e.note = l.employeeName + " · " + period_id;
      e.user_id = actor.id;
      e.user_name = actor.name;
      expenses::expense_write(c, e, false);
      c.execute(link, {e.id, period_id, l.employeeId});
    }
    c.execute(c.render("UPDATE payroll_periods SET status='paid',paid_at={p2},paid_by={p3},paid_by_name={p4},"
                       "payment_location_id={p5},total_net={p6} WHERE id={p1}"),
              {period_id, paid_at, actor.id, actor.name, location_id, total});
  });
  db::record_domain_event_after_commit(db, {db::event_kind::kPayrollPaid, period_id, actor.id});
}

}  // namespace kr::staff
