/*
 * Pays, adjusts and decides the lines of a payroll period. The public write functions validate
 * their arguments first, then refresh the drafts inside one staff transaction and check the line
 * as it stands after that refresh. Single and monthly payments meet in pay_line_settle, which
 * writes the expense, the payment and the link that marks the line paid. Adjusting and deciding
 * store what the manager entered and leave the remaining figures to a second refresh in the same
 * transaction. Domain events are recorded once that transaction has returned.
 */
#include "db/staff/pay_lines.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_transfers.h"
#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/expenses/expenses.h"
#include "db/ledger/bank_account.h"
#include "db/staff/ended_staff.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_units.h"
#include "db/staff/payroll_expense.h"
#include "db/staff/staff_time.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

constexpr std::string_view kAlreadyPaid = "Cette personne est déjà payée : annulez d'abord le paiement";

std::string two_decimals(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

// One payroll entry joined with its period's status and number. It is a snapshot: after a refresh
// it must be loaded again, because the refresh may rewrite the amounts.
struct LoadedLine {
  std::string status, number, name, basis;
  double base = 0, absence = 0, net = 0, advances = 0, allowances = 0;
  bool paid = false, decided = false;
  // Floors at zero: a net of 1200 with 300 of advances leaves 900, and a net of 200 with 300
  // leaves 0 rather than a negative payment.
  double to_pay() const { return round_cents(std::max(0.0, net - advances)); }
};

// Finds the line by period and employee in any status, so each caller has to apply its own status
// checks. NULL amounts load as 0 and NULL texts as empty.
LoadedLine pay_line_load(db::Connection& c, const std::string& period_id, const std::string& employee_id) {
  auto l = c.optional(
      c.render("SELECT p.status,p.period_number,e.employee_name,e.pay_basis,e.base_pay,e.absence_deductions,"
               "e.net_pay,e.advances,e.payment_id,e.decided_at,e.allowances FROM payroll_entries e JOIN payroll_periods p ON "
               "p.id=e.period_id WHERE e.period_id={p1} AND e.employee_id={p2}"),
      {period_id, employee_id}, [](const db::Row& r) {
        auto num = [&](int i) {
          auto v = r.opt_real(i);
          return v ? *v : 0.0;
        };
        LoadedLine l;
        l.status = r.opt_text(0).value_or("");
        l.number = r.opt_text(1).value_or("");
        l.name = r.opt_text(2).value_or("");
        l.basis = r.opt_text(3).value_or("");
        l.base = num(4);
        l.absence = num(5);
        l.net = num(6);
        l.advances = num(7);
        // Being paid is read from the payment link alone. A period whose status is "paid" may hold
        // lines without a link, which is why callers test the status as well.
        l.paid = !r.is_null(8);
        l.decided = !r.is_null(9);
        l.allowances = num(10);
        return l;
      });
  if (!l) fail("Ligne de paie introuvable");
  return std::move(*l);
}

// The paid test comes first so that a paid line in an approved period is answered with "cancel the
// payment" and not with "put it back to draft".
void draft_period_check(const LoadedLine& l) {
  if (l.paid || l.status == "paid") fail(std::string(kAlreadyPaid));
  if (l.status != "draft") fail("Cette paie a été approuvée : remettez-la en brouillon pour la modifier");
}

// What the person's live advances leave for this line once the paid lines
// withheld theirs and the other approved lines set theirs aside: an advance
// is withheld exactly once, even when it was cancelled after a period that
// holds it was approved.
double advances_left_for(db::Connection& c, const std::string& period_id, const std::string& employee_id) {
  auto amount = [](const db::Row& r) {
    auto v = r.opt_real(0);
    return v ? *v : 0.0;
  };
  // Cancelled advances drop out here while the amounts already withheld for them still count
  // below, so the result can be negative. Any advance on the line is then refused.
  const double given =
      c.one(c.render("SELECT CAST(COALESCE(SUM(amount),0) AS DOUBLE PRECISION) FROM staff_payments WHERE "
                     "employee_id={p1} AND kind='advance' AND cancelled_at IS NULL"),
            {employee_id}, amount);
  // This period is left out, otherwise the line's own advances would be counted against it. With
  // 300 given, 100 withheld by a paid March line and 80 set aside by an approved April line, 120
  // is left for May.
  const double taken = c.one(
      c.render("SELECT CAST(COALESCE(SUM(e.advances),0) AS DOUBLE PRECISION) FROM payroll_entries e JOIN "
               "payroll_periods p ON p.id=e.period_id WHERE e.employee_id={p2} AND e.period_id<>{p1} AND "
               "(e.payment_id IS NOT NULL OR p.status='approved')"),
      {period_id, employee_id}, amount);
  return given - taken;
}

}  // namespace

void payment_location_check(db::Connection& c, const std::string& location_id) {
  // SQLite has no FOR UPDATE, so only the PostgreSQL text carries it.
  auto kind = c.optional(c.pick("SELECT kind FROM cash_locations WHERE id=?1 AND archived_at IS NULL",
                                "SELECT kind FROM cash_locations WHERE id=$1 AND archived_at IS NULL FOR UPDATE"),
                         {location_id}, [](const db::Row& r) { return r.opt_text(0).value_or(""); });
  if (!kind) fail("Compte de paiement introuvable");
  if (*kind != "safe" && *kind != "bank") fail("Utilisez le coffre ou la banque pour payer les salaires");
}

void payment_location_covers(db::Connection& c, const std::string& location_id, double amount) {
  const double balance = cash::payment_location_balance(c, location_id);
  // The small margin absorbs floating-point noise: a balance stored as 499.99999 still covers a
  // payment of 500.
  if (amount > balance + 0.0001) fail("Solde insuffisant: " + two_decimals(balance));
}

namespace {

// Pays one line inside the caller's transaction, after the caller checked
// the location and refreshed the drafts: the already-paid, decision and
// advances checks, the balance (unless `covered`: the caller checked it for
// all it pays at once), the expense, the payment and the link.
std::string pay_line_settle(db::Connection& c, const std::string& period_id, const std::string& employee_id,
                            const std::string& location_id, const Actor& actor, const std::string& paid_at,
                            const std::string& day, bool covered = false) {
  // Loaded again even though the caller has just looked at the line, so the checks and the amounts
  // written below come from one and the same read.
  const auto line = pay_line_load(c, period_id, employee_id);
  if (line.paid || line.status == "paid") fail(std::string(kAlreadyPaid));
  // An undecided line holds a net of 0. Without this check it would be settled as a payment of 0
  // and could no longer be decided.
  if (line.basis == "decided" && !line.decided) fail("Décidez d'abord le montant de " + line.name);
  require_pay_in_bounds(line.base, line.allowances);
  // Never more withheld than the line's net: a line lowered after its
  // advances were read would mark the whole advance recovered from less.
  if (line.advances > 0.005 && (line.advances > advances_left_for(c, period_id, employee_id) + 0.005 ||
                                line.advances > line.net + 0.005))
    fail("Les avances de cette ligne ont changé : remettez la paie en brouillon");
  const double amount = line.to_pay();
  const std::string payment_id = staff_payment_id();
  std::optional<std::string> expense_id;
  // Below half a cent no expense is written and expense_id stays NULL. The staff payment is still
  // inserted, because its id on the line is what marks the line as paid.
  if (amount >= 0.005) {
    if (!covered) payment_location_covers(c, location_id, amount);
    expenses::Expense e;
    // The id derives from the payment's, so the expense can be traced to its payment by name as
    // well as through expense_id.
    e.id = "expense-" + payment_id;
    e.timestamp = paid_at;
    e.business_date = day;
    e.category = std::string(kPayrollExpenseCategory);
    e.amount = amount;
    e.payment_method = "bank";
    e.note = line.name + " · " + line.number;
    e.user_id = actor.id;
    e.user_name = actor.name;
    expenses::expense_write(c, e, false);
    expense_id = e.id;
  }
  // Written after the expense, whose id it stores, and before the line is linked to it: each row
  // refers to one that already exists.
  c.execute(c.render("INSERT INTO staff_payments(id,kind,employee_id,employee_name,period_id,amount,location_id,"
                     "expense_id,paid_at,paid_by,paid_by_name,note) VALUES({p1},'salary',{p2},{p3},{p4},{p5},{p6},"
                     "{p7},{p8},{p9},{p10},'')"),
            {payment_id, employee_id, line.name, period_id, amount, location_id, expense_id, paid_at, actor.id,
             actor.name});
  // The payment_id IS NULL condition keeps an existing link from being replaced by a second
  // payment.
  c.execute(c.render("UPDATE payroll_entries SET payment_id={p3} WHERE period_id={p1} AND employee_id={p2} AND "
                     "payment_id IS NULL"),
            {period_id, employee_id, payment_id});
  return payment_id;
}

// The message carries the current amount, so the manager can compare it with the one that was
// sent.
std::string changed_amount(double amount) {
  return "Le montant a changé : " + two_decimals(amount) + ". Vérifiez puis payez à nouveau";
}

}  // namespace

StaffPayment pay_line_pay_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                             const std::string& location_id, double expected, const Actor& actor) {
  require_id(period_id);
  require_id(employee_id);
  require_id(location_id);
  // NaN must be stopped here: each comparison with NaN is false, so the tolerance test below would
  // let it through.
  if (!std::isfinite(expected)) fail("Le montant est invalide");
  const std::string paid_at = now_timestamp_text();
  // The local day: at 00:30 east of UTC the UTC date is yesterday, which may
  // already be closed.
  const std::string day = local_date_today();
  ledger::keep_months_before(db, day);
  std::string payment_id;
  auto payment = staff_tx(db, [&](db::Connection& c) {
    cash::lock_closure_day_shared(c, day);
    payment_location_check(c, location_id);
    // Refreshes only this person's draft lines. A line of an approved period is not recomputed, so
    // it is paid with the figures that were approved.
    pay_drafts_refresh(c, employee_id);
    const double amount = pay_line_load(c, period_id, employee_id).to_pay();
    // The amount on the manager's screen must still hold after the refresh. With 850.00 expected,
    // a line that now comes to 840.00 is refused, while a difference of 0.004 passes.
    if (std::fabs(expected - amount) > 0.005) fail(changed_amount(amount));
    payment_id = pay_line_settle(c, period_id, employee_id, location_id, actor, paid_at, day);
    // The reply is read before the commit: once committed, the payment is done.
    return staff_payment_read(c, payment_id);
  });
  db::record_domain_event_after_commit(db, {db::event_kind::kSalaryPaid, payment_id, actor.id});
  return payment;
}

// Pays the due lines of all periods that overlap the month, approved ones included, since the view
// does not separate them by month boundary.
std::int64_t pay_month_pay_due_tx(db::DbState& db, const std::string& month, const std::string& location_id,
                                  double expected, const Actor& actor) {
  const auto [first, last] = month_first_last(month);
  require_id(location_id);
  if (!std::isfinite(expected)) fail("Le montant est invalide");
  const std::string paid_at = now_timestamp_text();
  const std::string day = local_date_today();
  ledger::keep_months_before(db, day);
  const auto paid = staff_tx(db, [&](db::Connection& c) {
    cash::lock_closure_day_shared(c, day);
    payment_location_check(c, location_id);
    // No employee is named, so everybody's drafts are brought up to date before the total is
    // compared.
    pay_drafts_refresh(c);
    const auto view = pay_month_lines(c, month, first, last);
    if (std::fabs(expected - view.totalDue) > 0.005) fail(changed_amount(view.totalDue));
    // The sum is checked once, ahead of the first write. With 1000 in the safe and three lines of
    // 400, the whole run is refused instead of stopping at the third person.
    payment_location_covers(c, location_id, view.totalDue);
    std::vector<std::string> ids;
    // Lines still to decide and lines already paid are passed over. A due line with nothing left
    // to pay is settled too, and it counts in the result.
    for (const auto& l : view.lines)
      if (l.state == "due")
        ids.push_back(pay_line_settle(c, l.periodId, l.employeeId, location_id, actor, paid_at, day, true));
    return ids;
  });
  for (const auto& id : paid) db::record_domain_event_after_commit(db, {db::event_kind::kSalaryPaid, id, actor.id});
  return static_cast<std::int64_t>(paid.size());
}

void pay_line_adjust_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                        double allowances, double extra_deductions, const std::string& note,
                        const std::string& actor_id) {
  if (!std::isfinite(allowances) || allowances < 0) fail("La prime est invalide");
  if (!std::isfinite(extra_deductions) || extra_deductions < 0) fail("La retenue est invalide");
  // Runs after the finite and sign tests, so this bound only ever sees ordinary non-negative
  // numbers.
  require_amount(allowances);
  require_amount(extra_deductions);
  require_id(period_id);
  require_id(employee_id);
  const double allowance = round_cents(allowances);
  const double extra = round_cents(extra_deductions);
  const std::string text = trimmed(note);
  require_name(text);
  staff_tx(db, [&](db::Connection& c) {
    // The first refresh brings base pay and absences up to date, since the limit on deductions
    // below is measured against them.
    pay_drafts_refresh(c, employee_id);
    const auto line = pay_line_load(c, period_id, employee_id);
    draft_period_check(line);
    if (line.basis == "decided") fail("Le montant de cette personne se décide au moment de la paie");
    // With a base of 1000, an allowance of 50 and absences of 200, the extra deduction may reach
    // 850. The refresh would cap a larger one at the gross, so part of it would silently have no
    // effect.
    if (extra + line.absence > line.base + allowance + 0.005) fail("Les retenues dépassent la paie de cet employé");
    require_pay_in_bounds(line.base, allowance);
    // Only the inputs are stored here. Total deductions, net pay, advances and the period total
    // are stale until the refresh that follows.
    c.execute(c.render("UPDATE payroll_entries SET allowances={p3},manual_deductions={p4},note={p5} WHERE "
                       "period_id={p1} AND employee_id={p2} AND payment_id IS NULL"),
              {period_id, employee_id, allowance, extra, text});
    pay_drafts_refresh(c, employee_id);
  });
  db::record_domain_event_after_commit(db, {db::event_kind::kPayrollEntryUpdated, period_id, actor_id});
}

void pay_line_decide_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                        double amount, const std::string& note, const Actor& actor) {
  if (!std::isfinite(amount) || amount < 0) fail("Le montant est invalide");
  require_amount(amount);
  require_id(period_id);
  require_id(employee_id);
  const double decided = round_cents(amount);
  const std::string text = trimmed(note);
  require_name(text);
  // Tested on the rounded amount, so 0.004 counts as nothing paid and needs a reason.
  if (decided < 0.005 && char_count(text) < 3) fail("Expliquez en quelques mots pourquoi rien n'est payé");
  const std::string now = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    pay_drafts_refresh(c, employee_id);
    const auto line = pay_line_load(c, period_id, employee_id);
    draft_period_check(line);
    if (line.basis != "decided") fail("La paie de cette personne est calculée, elle ne se décide pas");
    // decided_at must be set together with base_pay: the refresh keeps the base of a decided line
    // only when that mark is present and resets it to 0 otherwise.
    c.execute(c.render("UPDATE payroll_entries SET base_pay={p3},net_pay={p3},decided_at={p4},decided_by_name={p5},"
                       "note={p6} WHERE period_id={p1} AND employee_id={p2} AND payment_id IS NULL"),
              {period_id, employee_id, decided, now, actor.name, text});
    // Now that the line is decided, this pass can withhold advances from it and correct the
    // period's total.
    pay_drafts_refresh(c, employee_id);
  });
  db::record_domain_event_after_commit(db, {db::event_kind::kPayAmountDecided, period_id, actor.id});
}

}  // namespace kr::staff
