#pragma once
// Standing charges and the obligations they produce. A charge's schedule
// runs from its start date by its frequency and interval, each date from the
// previous one (a month's day clamped to the month's end stays clamped);
// occurrences are generated up to a horizon, once per charge and date, and
// are never deleted. An obligation is settled by one or more payments, each
// an ordinary expense of the charge's category and method, or cancelled
// while nothing live is paid on it. "partial" and "paid" are computed from
// the payments whose expense is neither reversed nor a reversal, with a
// tolerance of 0.005.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/expenses/expense_records.h"
#include "db/expenses/recurring_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::expenses {

// Validates and normalises in place (trimmed label, category and note;
// dates rewritten "%Y-%m-%d"; a blank end date removed), then inserts or
// updates the charge; the creation stamp is never updated. Refusals, in
// order: "Le libellé de la charge est obligatoire", "La catégorie de la
// charge est obligatoire", "Le montant de la charge doit être positif", the
// amount bound, "Mode de règlement non pris en charge", "Périodicité non
// prise en charge", "L'intervalle doit être compris entre 1 et 60", "La
// date de début doit utiliser le format AAAA-MM-JJ", "La date de fin doit
// utiliser le format AAAA-MM-JJ", "La date de fin précède la date de début",
// the bounds of texts and ids, "Fournisseur introuvable" (a known supplier's
// name is the stored one).
void recurring_charge_store(db::DbState& db, RecurringCharge& c);

// Every charge, active ones first, then by label.
std::vector<RecurringCharge> recurring_charges_select(db::DbState& db);

// The next due date after `d` ("%Y-%m-%d") for that frequency and interval;
// none when the schedule stops there.
std::optional<std::string> recurring_next_date(const std::string& d, const std::string& frequency,
                                               std::int64_t interval_count);

// Today plus three months, the day clamped to the target month's end;
// `today` unchanged when it is not a date.
std::string recurring_horizon(const std::string& today);

// Creates the missing occurrences of the active charges due up to the
// horizon (and the end date), both inclusive, in one transaction. Dates
// already stored are skipped (read once per run), and at most 500
// occurrences per charge are created per run: a long-running weekly charge
// catches up over later runs instead of stopping for good. Returns how many
// were created. "L'horizon doit utiliser le format AAAA-MM-JJ".
std::uint64_t recurring_occurrences_generate(db::DbState& db, const std::string& horizon,
                                             const std::string& generated_at);

// The generation up to the horizon and then the listing as of `today`, in
// one transaction: the list answers with what it created, and a failure
// anywhere leaves nothing created.
std::vector<RecurringObligation> recurring_obligations_refresh(db::DbState& db, const std::string& horizon,
                                                               const std::string& generated_at,
                                                               const std::string& today);

// (status, outstanding) from the amount due, the live paid sum and whether
// the occurrence is cancelled.
std::pair<std::string, double> obligation_balance_state(double amount_due, double paid, bool cancelled);

// Every occurrence with its charge, paid sum, status, overdue flag (a
// balance above 0.005 due before `today`) and payments, by due date then
// label; in two statements on the caller's connection.
std::vector<RecurringObligation> recurring_obligations_select(db::Connection& c, const std::string& today);
std::vector<RecurringObligation> recurring_obligation_find(db::DbState& db, const std::string& today);

struct ObligationPayment {
  std::string occurrence_id;
  double amount = 0;
  std::optional<std::string> register_id;  // this PC's, when bound
  std::string user_id;
  std::string user_name;
  std::string timestamp;
  std::string business_date;  // the shop's date, for card and bank
  // Set when the caller may send the payment again after a lost reply:
  // the payment and its expense are keyed by it, and a payment already
  // stored under it is answered with its expense.
  std::optional<std::string> request_id;
};

// Refusals: "Le montant du règlement doit être positif", the amount bound,
// "Échéance introuvable", "Cette échéance est annulée", "Cette échéance est
// déjà réglée", "Le règlement dépasse le solde dû (<two decimals>)"; inside
// the transaction "Échéance introuvable ou annulée", the overpayment text
// again, then the expense writer's. On PostgreSQL the day's closure key
// (cash: the register's open day and the register key) comes before the
// occurrence row, which stays locked to the commit: two tills paying one
// obligation in full give one expense.
Expense recurring_obligation_settle(db::DbState& db, const ObligationPayment& p);

// The reason trimmed, 3 characters at least ("Le motif doit contenir au
// moins 3 caractères"); then in one transaction, the occurrence locked on
// PostgreSQL: "Échéance introuvable", "Cette échéance a déjà été réglée :
// annulez d'abord la dépense correspondante" when a live payment is on it.
void recurring_obligation_void(db::DbState& db, const std::string& occurrence_id, const std::string& reason);

}  // namespace kr::expenses
