#pragma once
// Correcting an expense: a counter-expense of the same amount, category,
// method, supplier and register, whose `reversal_of` names the expense; the
// expense gets `reversed_by` and the reason. A cash counter-expense puts the
// money back into the drawer of the reverser's session, unchecked. Nothing
// else of the reversed row changes, so a row sealed by a closure can still
// be reversed; the counter-expense follows its own day's guard.
#include <optional>
#include <string>

#include "db/expenses/expense_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::expenses {

// "Cette écriture est déjà une annulation de {} et ne peut pas être
// annulée", else "Dépense déjà annulée par {}"; empty texts count as absent.
void expense_reversal_check(const std::optional<std::string>& reversal_of,
                            const std::optional<std::string>& reversed_by);

// The counter-expense of `e` before its business date is settled.
Expense expense_reversal_build(const Expense& e, const std::string& user_id, const std::string& user_name,
                               const std::string& reason, const std::string& timestamp);

// Inside the caller's transaction, without reason or payroll checks:
// "Dépense introuvable", the check above, then the writer's refusals. The
// counter-expense is dated on the newest open business day, else the newest
// open shift's day, else the shop's local date (a cash one: its register's
// open shift). On PostgreSQL the expense is read plainly, both days' closure
// keys and (cash) the register key are taken, then the row is locked and
// checked again, so two tills reversing it at once give one counter-expense.
Expense expense_reverse_tx(db::Connection& c, const std::string& expense_id, const std::string& user_id,
                           const std::string& user_name, const std::string& reason, const std::string& timestamp);

// The reason trimmed: 3 to 500 characters ("Le motif de l'annulation doit
// contenir au moins 3 caractères", "… ne peut pas dépasser 500
// caractères"); then, in one transaction, "Cette dépense est un salaire payé
// : elle ne s'annule pas depuis les dépenses" for an expense that a payroll
// line or a staff payment uses, then expense_reverse_tx. Sent again under the
// same `request_id` after a lost reply, it answers the reversal it made and
// writes nothing.
Expense expense_reverse_post(db::DbState& db, const std::string& expense_id, const std::string& user_id,
                             const std::string& user_name, const std::string& reason, const std::string& timestamp,
                             const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::expenses
