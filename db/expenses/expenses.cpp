#include "db/expenses/expenses.h"

#include <cmath>

#include "db/cash/business_day.h"
#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/error.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/date_format.h"
#include "db/util/utf8.h"

namespace kr::expenses {

namespace {

bool blank(const std::optional<std::string>& s) { return !s || trim_unicode_white_space(*s).empty(); }

bool same_write(const Expense& stored, const Expense& sent) {
  return stored.category == sent.category && std::fabs(stored.amount - sent.amount) < 1e-6 &&
         stored.payment_method == sent.payment_method && stored.note == sent.note &&
         stored.supplier_id == sent.supplier_id && stored.user_id == sent.user_id &&
         stored.register_id == sent.register_id && !stored.reversal_of &&
         // A cash expense takes its drawer's day whatever was sent; any other
         // is booked on the day sent, so another day is another write.
         (sent.payment_method == "cash" || stored.business_date == sent.business_date);
}

}  // namespace

std::string expense_label(const Expense& e, bool reversal) {
  if (reversal) return e.note;
  std::string out = "Dépense · " + e.category;
  if (!e.note.empty()) out += " — " + e.note;
  return out;
}

Expense expense_row(const db::Row& r) {
  Expense e;
  e.id = r.text(0);
  e.timestamp = r.text(1);
  e.business_date = r.text(2);
  e.category = r.text(3);
  e.amount = r.real(4);
  e.payment_method = r.text(5);
  e.note = r.text(6);
  e.supplier_id = r.opt_text(7);
  e.supplier_name = r.opt_text(8);
  e.user_id = r.text(9);
  e.user_name = r.text(10);
  e.register_id = r.opt_text(11);
  e.session_id = r.opt_text(12);
  e.shift_id = r.opt_text(13);
  e.cash_movement_id = r.opt_text(14);
  e.reversal_of = r.opt_text(15);
  e.reversed_by = r.opt_text(16);
  e.reversal_reason = r.opt_text(17);
  return e;
}

std::optional<Expense> expense_by_id(db::Connection& c, const std::string& id, bool for_update) {
  std::string sql = c.render("SELECT " + std::string(kExpenseColumns) + " FROM expenses WHERE id = {p1}");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {id}, expense_row);
}

void expense_write(db::Connection& c, Expense& e, bool reversal) {
  if (e.payment_method == "cash") {
    if (blank(e.register_id)) fail("A bound register is required for a cash expense");
    const std::string reg = *e.register_id;
    // PostgreSQL: the day's closure key, the register key, then the shift row.
    const auto shift = cash::lock_open_shift(c, reg);
    if (!shift) cash::refuse_without_open_day(c);
    const auto session = cash::countable_session_lookup(c, reg, e.user_id, shift->business_date);
    if (!session) fail(coded_error("session.required"));
    e.business_date = shift->business_date;
    e.shift_id = shift->id;
    e.session_id = *session;
    // The check every pay-out of a drawer passes; a counter-expense puts
    // money back and needs none.
    if (!reversal) cash::cash_payout_check(c, reg, e.amount);
    cash::CashMovement m;
    m.id = "cash-" + e.id;
    m.type = reversal ? "add" : "remove";
    m.amount = e.amount;
    m.timestamp = e.timestamp;
    m.note = expense_label(e, reversal);
    m.userId = e.user_id;
    m.userName = e.user_name;
    m.registerId = reg;
    m.businessDate = e.business_date;
    m.sessionId = *session;
    m.shiftId = shift->id;
    m.sourceId = e.id;
    cash::cash_movement_upsert(c, m);
    c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash + {p1} WHERE id = {p2}"),
              {reversal ? e.amount : -e.amount, *session});
    e.cash_movement_id = m.id;
  } else {
    cash::lock_closure_day_shared(c, e.business_date);
  }
  c.execute(c.render("INSERT INTO expenses (" + std::string(kExpenseColumns) +
                     ") VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, "
                     "{p14}, {p15}, {p16}, {p17}, {p18})"),
            {e.id, e.timestamp, e.business_date, e.category, e.amount, e.payment_method, e.note, e.supplier_id,
             e.supplier_name, e.user_id, e.user_name, e.register_id, e.session_id, e.shift_id, e.cash_movement_id,
             e.reversal_of, e.reversed_by, e.reversal_reason});
}

void expense_validate(Expense& e) {
  // On the cent, as every drawer movement: below half of one a cash expense
  // would read 0,00 while the drawer's expected cash moved.
  if (!std::isfinite(e.amount) || !(sales::round_cents(e.amount) > 0)) fail("Expense amount must be positive");
  require_amount(e.amount);
  e.amount = sales::round_cents(e.amount);
  e.category = std::string(trim_unicode_white_space(e.category));
  if (e.category.empty()) fail("Expense category is required");
  if (e.payment_method != "cash" && e.payment_method != "card" && e.payment_method != "bank")
    fail("Unsupported expense payment method");
  if (trim_unicode_white_space(e.business_date).empty()) fail("Business date is required");
  // Kept in its one written form: the closed-day and final-period guards and
  // every range read compare dates as texts, and "2025-1-5" matched none of
  // them.
  try {
    e.business_date = date_text(parse_date_with_format(e.business_date, "%Y-%m-%d"));
  } catch (const Error&) {
    fail("Business date must use YYYY-MM-DD");
  }
  // A signed or five-digit year ("+99999-01-01") reads as a date but sorts
  // before every period and range, booked in none of them.
  if (!is_date_text(e.business_date)) fail("Business date must use YYYY-MM-DD");
  require_id(e.id);
  require_name(e.category);
  require_name(e.note);
  if (e.supplier_id) require_id(*e.supplier_id);
  if (e.supplier_name) require_name(*e.supplier_name);
  if (e.register_id) require_id(*e.register_id);
}

void insert_expense(db::DbState& db, Expense& e, bool answer_stored) {
  expense_validate(e);
  Expense out = e;
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (answer_stored) {
      // Tries of one request queue here: one sent again while the first
      // still waits on the drawer's or the day's locks then finds it stored,
      // where it found nothing and was refused at the insert.
      cash::lock_key(c, "expense-request:" + out.id, cash::KeyTaken::Now);
      if (auto stored = expense_by_id(c, out.id)) {
        if (!same_write(*stored, out)) fail("Cet identifiant de dépense est déjà utilisé");
        out = std::move(*stored);
        return;
      }
    }
    if (out.supplier_id) {
      // The supplier's name is the one the shop holds, not the sender's.
      auto name = c.optional(c.render("SELECT name FROM contacts WHERE id = {p1}"), {*out.supplier_id},
                             [](const db::Row& r) { return r.text(0); });
      if (!name) fail("Fournisseur introuvable");
      out.supplier_name = std::move(*name);
    }
    expense_write(c, out, false);
  });
  e = std::move(out);
}

std::vector<Expense> list_expense_rows(db::Connection& c) {
  return c.list("SELECT " + std::string(kExpenseColumns) + " FROM expenses ORDER BY timestamp DESC", {}, expense_row);
}

std::vector<Expense> expense_rows_of_days(db::Connection& c, const std::string& from,
                                          const std::optional<std::string>& before) {
  std::vector<db::Value> params{from};
  if (before) params.emplace_back(*before);
  return c.list(c.render("SELECT " + std::string(kExpenseColumns) + " FROM expenses WHERE business_date >= {p1}" +
                         (before ? " AND business_date < {p2}" : "") + " ORDER BY timestamp DESC"),
                params, expense_row);
}

std::vector<Expense> list_expense_rows(db::DbState& db) {
  return db.run([](db::Connection& c) { return list_expense_rows(c); });
}

}  // namespace kr::expenses
