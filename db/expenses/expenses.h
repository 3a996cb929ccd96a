#pragma once
// Money the shop pays out outside sales. An expense is written once and
// never edited: a mistake is corrected by a counter-expense
// (expense_reversal.h). A cash expense leaves the drawer of the register's
// open shift, booked to the payer's own countable session, whose expected
// cash drops by the amount; it may not take more than the drawer's custody
// cash for the day.
//
// On PostgreSQL every writer takes, before anything else, its day's shared
// closure key (cash: through cash::lock_open_shift, which then takes the
// register key and the shift row), then the session row: the one lock order
// of the cash writers, so a day closure and the tills never deadlock.
#include <optional>
#include <string>
#include <vector>

#include "db/expenses/expense_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/frame/row.h"

namespace kr::expenses {

// The 18 columns in record order.
inline constexpr std::string_view kExpenseColumns =
    "id, timestamp, business_date, category, amount, payment_method, note, supplier_id, supplier_name, user_id, "
    "user_name, register_id, session_id, shift_id, cash_movement_id, reversal_of, reversed_by, reversal_reason";

// The cash book's label: "Dépense · <category>" and " — <note>" when there
// is a note; a counter-expense shows its own note.
std::string expense_label(const Expense& e, bool reversal);

// Writes one expense inside the caller's transaction and, for cash, its
// drawer effect (the record gets the shift's business date, the shift, the
// session and the movement). Refusals: "A bound register is required for a
// cash expense", "kr:day.required" or "kr:day.closed" (no open day),
// "kr:session.required" (the user has no active session at that register:
// the screen offers to start one), "Opération
// refusée, voir le responsable" (ordinary expenses above the custody cash by
// more than 1e-6; a counter-expense puts money back unchecked), the day
// guard, the database's texts. Begins, commits and rolls back nothing.
void expense_write(db::Connection& c, Expense& e, bool reversal);

// Checks the record, then writes it in a transaction of its own. Refusals,
// in order: "Expense amount must be positive", the amount bound, "Expense
// category is required" (the category is stored trimmed), "Unsupported
// expense payment method", "Business date is required", "Business date must
// use YYYY-MM-DD", the bounds of the texts and ids, "Fournisseur introuvable"
// (a supplier id naming no contact; a known supplier's name is the stored
// one), then the writer's.
//
// With `answer_stored`, an expense already stored under the record's id is
// the same write sent again after a lost reply: when it carries the same
// category, amount, method, note, supplier, user and register it is
// answered as stored and nothing is written; anything else under that id is
// refused with "Cet identifiant de dépense est déjà utilisé".
void insert_expense(db::DbState& db, Expense& e, bool answer_stored = false);

// The checks of insert_expense before the database, shared by the other
// writers of expenses.
void expense_validate(Expense& e);

// Every expense, newest timestamp first.
std::vector<Expense> list_expense_rows(db::DbState& db);
// The same on a connection the caller holds, inside its transaction.
std::vector<Expense> list_expense_rows(db::Connection& c);
// Those whose business_date text lies in [from, before) (no upper bound
// without `before`), in the same order, through the index of the dates.
std::vector<Expense> expense_rows_of_days(db::Connection& c, const std::string& from,
                                          const std::optional<std::string>& before);

// The expense of that id (PostgreSQL: locked when `for_update`).
std::optional<Expense> expense_by_id(db::Connection& c, const std::string& id, bool for_update = false);

Expense expense_row(const db::Row& r);

}  // namespace kr::expenses
