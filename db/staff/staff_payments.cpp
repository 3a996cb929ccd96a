/*
 * Gives advances on pay, cancels payments and lists them, each change made in one transaction with
 * the expense that mirrors it. An advance checks its input, then inside the transaction writes the
 * expense, the payment row that points to it and the refreshed pay drafts. A cancellation follows
 * that expense link back to reverse the expense, and frees the pay line tied to the payment. Both
 * can carry a request id, so that a call sent again writes nothing, and both record their event
 * only after the commit. Reads share one column list and one row mapper.
 */
#include "db/staff/staff_payments.h"

#include "db/error.h"
#include "db/staff/staff_tx.h"
#include "db/util/ids.h"

namespace kr::staff {

// Reads by position, so the order here, in kStaffPaymentColumns and in the struct's fields must
// change together. A null in a required text becomes an empty string and a null amount 0; the
// optional fields keep their null.
StaffPayment staff_payment_row(const db::Row& r) {
  auto text = [&](int i) {
    auto v = r.opt_text(i);
    return v ? *v : std::string();
  };
  auto amount = r.opt_real(5);
  return StaffPayment{text(0),       text(1),       text(2),        text(3),        r.opt_text(4),
                      amount ? *amount : 0.0,       r.opt_text(6),  r.opt_text(7),  r.opt_text(8),
                      text(9),       text(10),      text(11),       r.opt_text(12), r.opt_text(13),
                      r.opt_text(14)};
}

// The Unix time sits between the prefix and the generated suffix.
std::string staff_payment_id() { return "staffpay-" + now_unix_text() + "-" + unique_id_suffix(); }

// Reads on the caller's connection, so a writer sees its own row before the commit; a failure here
// throws while the transaction can still be rolled back.
StaffPayment staff_payment_read(db::Connection& c, const std::string& id) {
  auto p = c.optional(c.render("SELECT " + std::string(kStaffPaymentColumns) + " FROM staff_payments WHERE id={p1}"),
                      {id}, staff_payment_row);
  if (!p) fail("Paiement introuvable");
  return std::move(*p);
}

}  // namespace kr::staff

#include <cmath>

#include "db/cash/cash_locks.h"
#include "db/events/record_after_commit.h"
#include "db/expenses/expense_reversal.h"
#include "db/expenses/expenses.h"
#include "db/staff/attendance.h"
#include "db/staff/ended_staff.h"
#include "db/ledger/bank_account.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_expense.h"
#include "db/staff/staff_time.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"
#include "db/requests/write_requests.h"

namespace kr::staff {

// Input is checked before the transaction opens, so a bad amount, id or note takes no lock. What
// depends on stored data (the employee, the balance, the drawer) is checked inside it, next to the
// writes.
StaffPayment staff_advance_give_tx(db::DbState& db, const std::string& employee_id, double amount,
                                   const std::string& source, const std::optional<std::string>& register_id,
                                   const std::string& note, const Actor& actor,
                                   const std::optional<std::string>& request_id) {
  if (request_id) db::require_request_id(*request_id);
  if (!std::isfinite(amount) || amount < 0) fail("Le montant est invalide");
  require_amount(amount);
  const double rounded = round_cents(amount);
  // Tested after rounding: 0.004 passes the sign check above but rounds to 0.00 and is refused
  // here, so no payment of zero is stored.
  if (rounded < 0.005) fail("Le montant de l'avance doit être positif");
  require_id(employee_id);
  require_id(source);
  const std::string text = trimmed(note);
  require_name(text);
  const bool drawer = source == "drawer";
  if (drawer && !register_id) fail("A bound register is required for a cash expense");
  // The payment and its expense share this one timestamp. paid_at is a UTC text while the business
  // day is the local date, so around midnight the two can name different days.
  const std::string paid_at = now_timestamp_text();
  const std::string day = local_date_today();
  const std::string id = staff_payment_id();
  // The content that a repeated request is compared on. It uses the rounded amount and the trimmed
  // note, so 50.001 and 50 count as the same advance. The new payment id and the time stay out,
  // since they differ on each call.
  const db::WriteRequest request =
      db::write_request(request_id, "staff-advance",
                        {{"employee", employee_id}, {"amount", rounded}, {"source", source},
                         {"register", register_id ? nlohmann::json(*register_id) : nlohmann::json()},
                         {"note", text}, {"user", actor.id}});
  if (!drawer) ledger::keep_months_before(db, day);
  // The request's key comes first (see write_requests.h), then the payroll's.
  auto written = db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<StaffPayment>(c, request, [&] {
      if (c.is_postgres()) payroll_lock_pg(c);
      // An employee whose name is null gives an empty string, which is distinct from no row at
      // all; only the latter is refused. The name is written into the payment and the expense
      // note, so both keep it as it was on that day.
      auto name = c.optional(c.render("SELECT name FROM employees WHERE id={p1}"), {employee_id},
                             [](const db::Row& r) { return r.opt_text(0).value_or(""); });
      if (!name) fail("Employé introuvable");
      expenses::Expense e;
      // Derived from the payment's id and stored in its expense_id, which is what a cancellation
      // uses to find the expense to reverse.
      e.id = "expense-" + id;
      e.timestamp = paid_at;
      e.business_date = day;
      e.category = std::string(kPayrollExpenseCategory);
      e.amount = rounded;
      e.payment_method = drawer ? "cash" : "bank";
      e.note = "Avance · " + *name + (text.empty() ? "" : " · " + text);
      e.user_id = actor.id;
      e.user_name = actor.name;
      if (drawer) {
        // The writer takes the day's and the register's keys, then the shift
        // and the session, checks the drawer's expected cash and moves it.
        e.register_id = register_id;
        expenses::expense_write(c, e, false);
      } else {
        // The balance is tested before the payment row is inserted, so it does not already include
        // this sum. The expense only says "bank"; which safe or account paid is kept in the
        // payment's location_id.
        cash::lock_closure_day_shared(c, day);
        payment_location_check(c, source);
        payment_location_covers(c, source, rounded);
        expenses::expense_write(c, e, false);
      }
      // Exactly one of location_id and register_id is filled: the register for the drawer, the
      // source for anything else, even when the caller also passed a register. period_id is not
      // set for an advance.
      c.execute(c.render("INSERT INTO staff_payments(id,kind,employee_id,employee_name,amount,location_id,register_id,"
                         "expense_id,paid_at,paid_by,paid_by_name,note) VALUES({p1},'advance',{p2},{p3},{p4},{p5},{p6},"
                         "{p7},{p8},{p9},{p10},{p11})"),
                {id, employee_id, *name, rounded, drawer ? std::optional<std::string>() : std::optional(source),
                 drawer ? register_id : std::nullopt, e.id, paid_at, actor.id, actor.name, text});
      // Comes after the insert so that the drafts are worked out with the new advance; a failure
      // here undoes the advance too.
      pay_drafts_refresh(c);
      return staff_payment_read(c, id);
    });
  });
  // A repeated request returns the earlier payment, whose event belongs to the first call, so none
  // is recorded again.
  if (!written.again) db::record_domain_event_after_commit(db, {db::event_kind::kAdvanceGiven, id, actor.id});
  return std::move(written.value);
}

// The payment row is never deleted: it is stamped as cancelled and linked to the reversal, all in
// the transaction that reverses the expense.
void staff_payment_cancel_tx(db::DbState& db, const std::string& payment_id, const std::string& reason,
                             const Actor& actor, const std::optional<std::string>& request_id) {
  const std::string text = trimmed(reason);
  // Counts characters, not bytes: "été" is five bytes in UTF-8 but three characters, and passes.
  if (char_count(text) < 3) fail("Le motif de l'annulation doit contenir au moins 3 caractères");
  if (char_count(text) > 500) fail("Le motif de l'annulation ne peut pas dépasser 500 caractères");
  require_id(payment_id);
  if (request_id) db::require_request_id(*request_id);
  const std::string now = now_timestamp_text();
  const db::WriteRequest request = db::write_request(
      request_id, "staff-payment-cancel", {{"id", payment_id}, {"reason", text}, {"user", actor.id}});
  // Empty when the request had been done: nothing was written this time.
  auto kind = staff_tx(db, [&](db::Connection& c) -> std::string {
    // Must come before the payment is read: on a repeated request the payment is already
    // cancelled, and the check below would refuse a call that in fact succeeded.
    if (db::write_request_earlier(c, request)) return {};
    struct P {
      std::string kind, employee;
      double amount;
      std::optional<std::string> expense, cancelled;
    };
    // On PostgreSQL the row stays locked until the commit, so a second cancellation waits and then
    // finds cancelled_at set. On SQLite the immediate transaction already keeps other writers out.
    auto p = c.optional(c.pick("SELECT kind,employee_id,amount,expense_id,cancelled_at FROM staff_payments "
                               "WHERE id=?1",
                               "SELECT kind,employee_id,amount,expense_id,cancelled_at FROM staff_payments "
                               "WHERE id=$1 FOR UPDATE"),
                        {payment_id}, [](const db::Row& r) {
                          return P{r.opt_text(0).value_or(""), r.text(1), r.opt_real(2).value_or(0.0),
                                   r.opt_text(3), r.opt_text(4)};
                        });
    if (!p) fail("Paiement introuvable");
    if (p->cancelled) fail("Ce paiement est déjà annulé");
    if (p->kind == "advance") {
      // An advance can be cancelled only while the employee still owes at least its amount. With a
      // balance of 40, cancelling an advance of 100 is refused (100 > 40.005) and one of 40
      // passes. No balance counts as 0, and the half cent absorbs floating-point error.
      const auto owed = advance_balances(c);
      auto it = owed.find(p->employee);
      if (p->amount > (it == owed.end() ? 0.0 : it->second) + 0.005)
        fail("Cette avance a déjà été retenue sur une paie payée : annulez d'abord ce paiement");
    }
    // Stays null when the payment has no expense. The reversal is made before the update because
    // its id is stored on the payment, and it carries the same time and reason.
    std::optional<std::string> reversal;
    if (p->expense && !p->expense->empty())
      reversal = expenses::expense_reverse_tx(c, *p->expense, actor.id, actor.name, text, now).id;
    c.execute(c.render("UPDATE staff_payments SET cancelled_at={p2},cancelled_by_name={p3},cancel_reason={p4},"
                       "reversal_expense_id={p5} WHERE id={p1}"),
              {payment_id, now, actor.name, text, reversal});
    // Clears the link from the pay line, which makes it unpaid again. It has to precede the
    // refresh, so that the drafts see the line as unpaid.
    c.execute(c.render("UPDATE payroll_entries SET payment_id=NULL WHERE payment_id={p1}"), {payment_id});
    pay_drafts_refresh(c);
    // Kept in the same transaction as the cancellation, so the two are committed or lost together.
    // The stored reply is a JSON null, as this call returns nothing.
    if (request) db::write_request_keep(c, request, "null");
    return p->kind;
  });
  if (kind.empty()) return;
  db::record_domain_event_after_commit(
      db, {kind == "advance" ? db::event_kind::kAdvanceCancelled : db::event_kind::kSalaryPaymentCancelled, payment_id,
           actor.id});
}

// With `to` at 2025-01-31 the upper bound is "2025-02-01", which sorts after every paid_at text of
// the 31st whatever its time. A `from` later than `to` gives an empty list.
std::vector<StaffPayment> staff_payments_list_tx(db::DbState& db, const std::string& from, const std::string& to) {
  if (!is_date_text(from)) fail("Le début doit utiliser AAAA-MM-JJ");
  if (!is_date_text(to)) fail("La fin doit utiliser AAAA-MM-JJ");
  // A range of the paid_at texts, so the index serves it: from the first
  // day's start to before the day after the last.
  const std::string after = add_days(to, 1);
  // A next day that is not ten characters long, such as "10000-01-01", would sort before the dates
  // of 9999 and empty the list, so the upper bound is then left out.
  const bool bounded = after.size() == 10;
  return staff_tx(db, [&](db::Connection& c) {
    const std::string sql = "SELECT " + std::string(kStaffPaymentColumns) +
                            " FROM staff_payments WHERE paid_at>={p1}" + (bounded ? " AND paid_at<{p2}" : "") +
                            " ORDER BY paid_at DESC,id DESC";
    // The number of values has to match the placeholders, hence one call with the upper bound and
    // one without.
    if (bounded) return c.list(c.render(sql), {from, after}, staff_payment_row);
    return c.list(c.render(sql), {from}, staff_payment_row);
  });
}

}  // namespace kr::staff
