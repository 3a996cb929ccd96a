/*
 * Takes an expense back by writing a counter-expense and stamping the original, both in one
 * transaction. expense_reverse_post checks the reason and the ids, then runs the payroll check and
 * expense_reverse_tx inside write_once, so that a repeated request is answered from the first
 * result. expense_reverse_tx reads the expense, settles the day, takes its locks, builds the
 * counter-expense and hands it to expense_write. The day and register keys come before the row
 * lock, which is the order the cash writers share.
 */
#include "db/expenses/expense_reversal.h"

#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/error.h"
#include "db/expenses/expenses.h"
#include "db/requests/write_requests.h"
#include "db/staff/ended_staff.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::expenses {

namespace {

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// Counts the bytes that do not continue a character (continuation bytes have the form 10xxxxxx).
// "été" is five bytes and counts as 3, so it passes the minimum length of a reason.
std::size_t character_count(std::string_view utf8) {
  std::size_t n = 0;
  for (const unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
  return n;
}

// A SELECT without FROM gives exactly one row, hence one() rather than optional(): with neither an
// open day nor an open shift, that row holds NULL and the result is empty.
std::optional<std::string> open_business_date(db::Connection& c) {
  return c.one(
      "SELECT COALESCE((SELECT business_date FROM business_days WHERE state = 'open' ORDER BY business_date DESC "
      "LIMIT 1), (SELECT business_date FROM shifts WHERE status = 'open' ORDER BY opened_at DESC LIMIT 1))",
      {}, [](const db::Row& r) { return r.opt_text(0); });
}

std::optional<std::string> register_open_day(db::Connection& c, const std::string& reg) {
  return c.optional(c.render("SELECT business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                             "ORDER BY opened_at DESC LIMIT 1"),
                    {reg}, [](const db::Row& r) { return r.text(0); });
}

}  // namespace

void expense_reversal_check(const std::optional<std::string>& reversal_of,
                            const std::optional<std::string>& reversed_by) {
  // Tested first, so a counter-expense is refused as such whatever its reversed_by holds.
  if (present(reversal_of))
    fail(fmt::format("Cette écriture est déjà une annulation de {} et ne peut pas être annulée", *reversal_of));
  if (present(reversed_by)) fail(fmt::format("Dépense déjà annulée par {}", *reversed_by));
}

Expense expense_reversal_build(const Expense& e, const std::string& user_id, const std::string& user_name,
                               const std::string& reason, const std::string& timestamp) {
  // Session, shift and movement stay unset instead of being copied: they belong to the drawer that
  // paid, and expense_write fills in those of the reverser for cash.
  Expense r;
  r.id = "expense-rev-" + now_unix_text() + "-" + unique_id_suffix();
  r.timestamp = timestamp;
  r.category = e.category;
  r.amount = e.amount;
  r.payment_method = e.payment_method;
  r.note = fmt::format("Annulation de {} — {}", e.id, reason);
  r.supplier_id = e.supplier_id;
  r.supplier_name = e.supplier_name;
  r.user_id = user_id;
  r.user_name = user_name;
  r.register_id = e.register_id;
  r.reversal_of = e.id;
  r.reversal_reason = reason;
  return r;
}

Expense expense_reverse_tx(db::Connection& c, const std::string& expense_id, const std::string& user_id,
                           const std::string& user_name, const std::string& reason, const std::string& timestamp) {
  // Read without a lock, since its date and register are what tell which keys to take first.
  auto seen = expense_by_id(c, expense_id);
  if (!seen) fail("Dépense introuvable");
  expense_reversal_check(seen->reversal_of, seen->reversed_by);
  // An open day or shift anywhere dates the correction; without one, the
  // shop's own date (not the UTC one, which lags east of Greenwich). Never a
  // day before the expense itself: with a day left open past midnight, an
  // expense booked on today's date was taken back in the books of the day
  // before (of the month before, on the 1st).
  std::string day = open_business_date(c).value_or(staff::local_date_today());
  // Compared as texts. With day 2025-01-31 still open and an expense dated 2025-02-01, the
  // counter-expense goes to 2025-02-01. For cash, expense_write later replaces this with the day
  // of the register's open shift.
  if (seen->business_date > day) day = seen->business_date;
  const bool cash = seen->payment_method == "cash" && present(seen->register_id);
  if (c.is_postgres()) {
    // The set drops duplicates and sorts, so two reversals that need the same days lock them in
    // the same ascending order and cannot wait on each other crosswise.
    std::set<std::string> days{seen->business_date, day};
    if (cash)
      if (auto d = register_open_day(c, *seen->register_id)) days.insert(*d);
    for (const auto& d : days) cash::lock_closure_day_shared(c, d);
    if (cash) cash::lock_register_key(c, *seen->register_id);
    // What was read before the locks may have changed while waiting for them, so the row is read
    // again and both refusals are repeated on the fresh copy.
    seen = expense_by_id(c, expense_id, true);
    if (!seen) fail("Dépense introuvable");
    expense_reversal_check(seen->reversal_of, seen->reversed_by);
  }
  Expense counter = expense_reversal_build(*seen, user_id, user_name, reason, timestamp);
  counter.business_date = day;
  // Runs before the UPDATE and completes counter in place, so the record returned below carries
  // its final day, session and movement.
  expense_write(c, counter, true);
  c.execute(c.render("UPDATE expenses SET reversed_by = {p1}, reversal_reason = {p2} WHERE id = {p3}"),
            {counter.id, reason, seen->id});
  return counter;
}

Expense expense_reverse_post(db::DbState& db, const std::string& expense_id, const std::string& user_id,
                             const std::string& user_name, const std::string& reason, const std::string& timestamp,
                             const std::optional<std::string>& request_id) {
  // The trimmed text is what gets measured, stored and put in the request: "  ok  " counts 2
  // characters and is refused.
  const std::string why(trim_unicode_white_space(reason));
  const std::size_t n = character_count(why);
  if (n < 3) fail("Le motif de l'annulation doit contenir au moins 3 caractères");
  if (n > 500) fail("Le motif de l'annulation ne peut pas dépasser 500 caractères");
  require_id(expense_id);
  if (request_id) db::require_request_id(*request_id);
  // The timestamp and the user's name are not among the request's fields; the expense, the trimmed
  // reason and the user's id are.
  const db::WriteRequest request =
      db::write_request(request_id, "expense-reverse", {{"id", expense_id}, {"reason", why}, {"user", user_id}});
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<Expense>(c, request, [&] {
             if (c.exists(c.render("SELECT 1 WHERE EXISTS (SELECT 1 FROM payroll_entries WHERE expense_id = {p1}) "
                                   "OR EXISTS (SELECT 1 FROM staff_payments WHERE expense_id = {p1})"),
                          {expense_id}))
               fail("Cette dépense est un salaire payé : elle ne s'annule pas depuis les dépenses");
             return expense_reverse_tx(c, expense_id, user_id, user_name, why, timestamp);
           })
        .value;
  });
}

}  // namespace kr::expenses
