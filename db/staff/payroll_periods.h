#pragma once
// Payroll periods handled as a whole by a manager: a draft for any range of
// days with one line per employee working in it, recalculated from
// attendance and absences, edited line by line, approved, reopened or
// deleted. Every write runs in the staff frame (SQLite "BEGIN IMMEDIATE",
// PostgreSQL the payroll advisory lock, then the period row) and records its
// domain event after the commit. Paying a period is payroll_pay.h.
#include <string>

#include <optional>

#include "db/frame/db_state.h"
#include "db/staff/attendance.h"
#include "db/staff/payroll_records.h"

namespace kr::staff {

// Inside the caller's transaction: the period's start and end texts, the
// row locked on PostgreSQL. "Paie introuvable"; "Seule une paie brouillon
// peut être modifiée ou supprimée" for a period that is not a draft.
std::pair<std::string, std::string> payroll_period_draft_check(db::Connection& c, const std::string& period_id);

// Inside the caller's transaction, before it changes lines: refuses when a
// line of the period that the change would touch was already paid on its own
// by monthly pay (its payment_id set; the row guard would refuse the write
// in its own words). `employee_id` names the one line touched, none every
// line; `payable_only` leaves out lines of less than 0.005 net. "La ligne de
// <name> a déjà été payée par la paie du mois : annulez ce paiement avant de
// changer cette paie".
// A draft pay line whose absences changed: the manual part of its
// deductions read before the change (`manual_before`), the absence part as
// the absences now stand, its net pay and the period's total net brought up
// to date. A person without a line in the period changes nothing.
double payroll_line_manual_deductions(db::Connection& c, const std::string& period_id, const std::string& employee_id);
void payroll_line_absences_refresh(db::Connection& c, const std::string& period_id, const std::string& employee_id,
                                   double manual_before);

void refuse_lines_paid_by_month(db::Connection& c, const std::string& period_id,
                                const std::optional<std::string>& employee_id, bool payable_only);

// A draft from `start` to `end` (both "%Y-%m-%d", end not before start) for
// everyone hired by the end and still employed at the start (without a
// last day: active). Refusals in order: "Le début doit utiliser AAAA-MM-JJ",
// "La fin doit utiliser AAAA-MM-JJ", "La fin précède le début", "Aucun
// employé actif pour cette période", "Une paie existe déjà sur ces dates :
// <number> (du <start> au <end>)", "Numérotation de paie épuisée". The
// approved unpaid absences of the range that no period holds yet are
// deducted and attached. Returns the period as committed.
PayrollPeriod payroll_period_create_write(db::DbState& db, const std::string& start, const std::string& end,
                                          const std::string& actor_id);

// Units and base pay of every line again from attendance and employment
// dates (each line's own basis and rate), newly approved absences attached,
// deductions refreshed with the manual part kept. Returns the period.
PayrollPeriod payroll_draft_recalculate_write(db::DbState& db, const std::string& period_id,
                                              const std::string& actor_id);

// One line of a draft edited: allowances, deductions (the total; what
// exceeds the absence part is kept as the manual part) and note. Units
// follow attendance: a change of them is refused ("Les unités suivent les
// pointages : corrigez les pointages").
void payroll_entry_update_write(db::DbState& db, const std::string& period_id, const PayrollEntry& entry,
                                const std::string& actor_id);

// draft -> approved once no line's deductions exceed its pay.
void payroll_period_approve_write(db::DbState& db, const std::string& period_id, const Actor& actor);
// approved -> draft.
void payroll_period_reopen_write(db::DbState& db, const std::string& period_id, const std::string& actor_id);
// A draft deleted with its lines; its absences released.
void payroll_draft_delete_write(db::DbState& db, const std::string& period_id, const std::string& actor_id);

}  // namespace kr::staff
