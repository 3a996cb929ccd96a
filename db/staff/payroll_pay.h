#pragma once
// Paying an approved payroll period as a whole from a safe or a bank: one
// "Salaires" expense per line with something to pay, linked to its line
// before the period becomes paid (a paid period and its lines never change
// again).
#include <string>

#include "db/frame/db_state.h"
#include "db/staff/attendance.h"

namespace kr::staff {

// Refusals in order: "Compte de paiement introuvable" (unknown or archived
// location), "Utilisez le coffre ou la banque pour payer les salaires",
// "Paie introuvable", "La paie doit être approuvée avant paiement", "Solde
// insuffisant: <balance with two decimals>" (the location's balance, live
// staff payments included), then the expense writer's and the day guard's.
// The expenses are dated today's local date. On PostgreSQL the payroll key,
// the day's shared closure key, the location row, then the period row.
void payroll_period_pay_write(db::DbState& db, const std::string& period_id, const std::string& location_id,
                              const Actor& actor);

}  // namespace kr::staff
