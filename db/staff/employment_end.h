#pragma once
// Setting or clearing an employee's last day. A last day already past ends
// the employee (and a linked cashier's access) at once, in the same
// transaction.
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/staff/attendance.h"

namespace kr::staff {

// Inside a staff transaction, before a last day is set: "Des pointages
// existent après ce jour : corrigez-les d'abord", and "Des absences existent
// après ce jour : corrigez-les d'abord" for an absence that takes something
// off the pay (the pay stops at the last day, so it would be taken off
// twice).
void require_nothing_after_last_day(db::Connection& c, const std::string& employee_id, const std::string& last_day);

// Inside a staff transaction, before an employee's hire date or last day
// moves: "Ces jours du contrat appartiennent à une paie approuvée ou déjà
// payée" when a day that joins or leaves the contract lies in a pay period
// approved or paid where the employee has a line, or in their line paid on
// its own. Those lines are no longer computed again: a day joining would be
// paid by none, a day leaving paid all the same. `old_start` unset: a new
// file, which has no line yet. An empty date is none (no hire date, no last
// day).
void require_contract_days_not_frozen(db::Connection& c, const std::string& employee_id,
                                      const std::optional<std::string>& old_start,
                                      const std::optional<std::string>& old_end, const std::string& new_start,
                                      const std::optional<std::string>& new_end);

// Refusals: "Le dernier jour doit utiliser AAAA-MM-JJ", "Employé introuvable",
// "Le dernier jour précède l'embauche", then require_nothing_after_last_day's
// and require_contract_days_not_frozen's.
// "contract-ended" or "contract-end-cancelled" after the commit.
void employment_end_apply(db::DbState& db, const std::string& employee_id, const std::optional<std::string>& last_day,
                          const Actor& actor);

}  // namespace kr::staff
