/*
 * Guards and applies changes to the dates of an employee's contract. The two checks only read and
 * refuse through fail; employee_upsert runs them too, so both ways of moving a date meet the same
 * refusals. employment_end_apply runs them inside its staff transaction before the UPDATE, and
 * records its event once that transaction has ended.
 */
#include "db/staff/employment_end.h"

#include <algorithm>

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/staff/ended_staff.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::staff {

void require_nothing_after_last_day(db::Connection& c, const std::string& employee_id, const std::string& last_day) {
  // attendance_since starts two days before the date and adds every open entry, so the local day
  // is compared again here. A stretch begun on the last day passes, even if it ends after
  // midnight.
  for (const auto& row : attendance_since(c, employee_id, last_day))
    if (local_date_of(row.clockIn) > last_day) fail("Des pointages existent après ce jour : corrigez-les d'abord");
  if (c.exists(c.render("SELECT 1 FROM employee_absences WHERE employee_id={p1} AND absence_date>{p2} AND "
                        "deduction>0 AND paid={p3}"),
               {employee_id, last_day, false}))
    fail("Des absences existent après ce jour : corrigez-les d'abord");
}

namespace {

// Dates compare as text, so "no last day" needs a value that sorts after real ones.
constexpr const char* kNoEnd = "9999-12-31";

std::string end_or_none(const std::optional<std::string>& end) { return end && !end->empty() ? *end : kNoEnd; }

}  // namespace

void require_contract_days_not_frozen(db::Connection& c, const std::string& employee_id,
                                      const std::optional<std::string>& old_start,
                                      const std::optional<std::string>& old_end, const std::string& new_start,
                                      const std::optional<std::string>& new_end) {
  // Periods frozen for this employee that hold a day of `cond`.
  const auto frozen = [&](const std::string& cond, const std::string& a, const std::string& b) {
    // A draft period counts only if this employee's line has a payment; any other status counts as
    // soon as they have a line. `cond` is joined into the SQL, so it must stay fixed text, with
    // its dates passed as `a` ({p1}) and `b` ({p2}).
    return c.exists(c.render("SELECT 1 FROM payroll_periods p JOIN payroll_entries e ON e.period_id=p.id AND "
                             "e.employee_id={p3} WHERE " + cond + " AND (p.status<>'draft' OR e.payment_id IS NOT NULL)"),
                    {a, b, employee_id});
  };
  const std::string ne = end_or_none(new_end);
  bool moved = false;
  // A new file has no pay yet; a pay decided before it was entered is left
  // as it was decided.
  if (old_start) {
    const std::string os = *old_start;
    // The last day itself is worked, so the end range leaves out its lower bound: going from
    // 2024-03-31 to none ignores a period ending 2024-03-31 but finds one covering April.
    const std::string oe = end_or_none(old_end);
    // Days of [lo, hi) join or leave at the start.
    if (!os.empty() && !new_start.empty() && os != new_start)
      moved = frozen("p.start_date<{p2} AND p.end_date>={p1}", std::min(os, new_start), std::max(os, new_start));
    // Days of (lo, hi] join or leave at the end.
    if (!moved && oe != ne)
      moved = frozen("p.start_date<={p2} AND p.end_date>{p1}", std::min(oe, ne), std::max(oe, ne));
  }
  if (moved) fail("Ces jours du contrat appartiennent à une paie approuvée ou déjà payée");
}

void employment_end_apply(db::DbState& db, const std::string& employee_id, const std::optional<std::string>& given,
                          const Actor& actor) {
  const std::string today = local_date_today();
  std::optional<std::string> last_day;
  if (given && !given->empty()) {
    last_day = written_date(*given, "Le dernier jour");
  }
  if (employee_id.empty()) fail("Employé introuvable");
  require_id(employee_id);
  const std::string now = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    // A null hire date becomes an empty text, which keeps it apart from an unknown employee and
    // sorts before every last day.
    auto start = c.optional(c.render("SELECT employment_start FROM employees WHERE id={p1}"), {employee_id},
                            [](const db::Row& r) { return r.is_null(0) ? std::string() : r.text(0); });
    if (!start) fail("Employé introuvable");
    // Clearing the end also makes the employee active again.
    if (!last_day) {
      const auto stored_end = c.one(c.render("SELECT employment_end FROM employees WHERE id={p1}"), {employee_id},
                                    [](const db::Row& r) { return r.opt_text(0); });
      require_contract_days_not_frozen(c, employee_id, *start, stored_end, *start, std::nullopt);
      c.execute(c.render("UPDATE employees SET employment_end=NULL,active={p2},updated_at={p3} WHERE id={p1}"),
                {employee_id, true, now});
      return;
    }
    if (*last_day < *start) fail("Le dernier jour précède l'embauche");
    require_nothing_after_last_day(c, employee_id, *last_day);
    // Read before the UPDATE, or old and new end would be equal and no move would be seen.
    const auto stored_end = c.one(c.render("SELECT employment_end FROM employees WHERE id={p1}"), {employee_id},
                                  [](const db::Row& r) { return r.opt_text(0); });
    require_contract_days_not_frozen(c, employee_id, *start, stored_end, *start, last_day);
    c.execute(c.render("UPDATE employees SET employment_end={p2},updated_at={p3} WHERE id={p1}"),
              {employee_id, *last_day, now});
    // Follows the UPDATE so that the new last day is already in the row.
    deactivate_ended_employees(c, today, now);
  });
  db::record_domain_event_after_commit(
      db, {last_day ? db::event_kind::kStaffContractEnded : db::event_kind::kStaffContractEndCancelled, employee_id,
           actor.id});
}

}  // namespace kr::staff
