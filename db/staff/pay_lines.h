#pragma once
// One person's line of a period changed or paid by a manager: an adjustment
// (allowance, extra deduction, note) of a computed line, the amount of a
// decided one, and its payment from a safe or a bank as a "Salaires" expense
// and a staff payment linked to the line. Each write refreshes the drafts
// first, inside its own staff transaction, and records its event after the
// commit.
#include <cstdint>
#include <string>

#include "db/frame/db_state.h"
#include "db/staff/attendance.h"
#include "db/staff/staff_payments.h"

namespace kr::staff {

// Inside the caller's transaction: the location may pay salaries (on
// PostgreSQL its row is locked, so payments from it queue). "Compte de
// paiement introuvable" (unknown or archived), "Utilisez le coffre ou la
// banque pour payer les salaires".
void payment_location_check(db::Connection& c, const std::string& location_id);

// "Solde insuffisant: <balance>" when `amount` exceeds the location's
// balance by more than 0.0001.
void payment_location_covers(db::Connection& c, const std::string& location_id, double amount);

// Pays the line when what is left to pay (net pay minus advances withheld)
// is within 0.005 of `expected`. Refusals in order: the location's, "Ligne
// de paie introuvable", "Le montant a changé : <amount>. Vérifiez puis payez
// à nouveau", "Cette personne est déjà payée : annulez d'abord le
// paiement", "Décidez d'abord le montant de <name>", "Les avances de cette
// ligne ont changé : remettez la paie en brouillon", "Solde insuffisant:
// <balance>", then the expense writer's. Nothing to pay writes a payment of
// 0 without expense and reads no balance. Returns the payment as committed.
StaffPayment pay_line_pay_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                             const std::string& location_id, double expected, const Actor& actor);

// Every due line of the month's view paid in one transaction, when the
// month's total due is within 0.005 of `expected` and the location covers
// it: "Le mois doit utiliser AAAA-MM-JJ", "Mois invalide", the location's
// refusals, "Le montant a changé : <total>. Vérifiez puis payez à nouveau",
// "Solde insuffisant: <balance>", then the first line's refusal (nothing
// paid). One "salary-paid" per payment. Returns how many were paid.
std::int64_t pay_month_pay_due_tx(db::DbState& db, const std::string& month, const std::string& location_id,
                                  double expected, const Actor& actor);

// A computed line's allowance, extra deduction and note. "La prime est
// invalide", "La retenue est invalide", then in the transaction "Ligne de
// paie introuvable", the paid and approved refusals, "Le montant de cette
// personne se décide au moment de la paie", "Les retenues dépassent la paie
// de cet employé".
void pay_line_adjust_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                        double allowances, double extra_deductions, const std::string& note,
                        const std::string& actor_id);

// A decided line's amount. "Le montant est invalide", "Expliquez en quelques
// mots pourquoi rien n'est payé" (nothing paid needs a reason of 3
// characters), then in the transaction as the adjustment, "La paie de cette
// personne est calculée, elle ne se décide pas" for a computed line.
void pay_line_decide_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id,
                        double amount, const std::string& note, const Actor& actor);

}  // namespace kr::staff
