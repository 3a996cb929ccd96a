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

// Refusals: "Le dernier jour doit utiliser AAAA-MM-JJ", "Employé introuvable",
// "Le dernier jour précède l'embauche", then require_nothing_after_last_day's.
// "contract-ended" or "contract-end-cancelled" after the commit.
void employment_end_apply(db::DbState& db, const std::string& employee_id, const std::optional<std::string>& last_day,
                          const Actor& actor);

}  // namespace kr::staff
