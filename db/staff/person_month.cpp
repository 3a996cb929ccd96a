/*
 * Builds one employee's month by reading the employee, attendance, absences and, for a manager,
 * remarks in one transaction, then matching them to each calendar day by date text. Each day gets
 * its stretches and hours first, then a single state, and the month's totals are added from the
 * finished day. Dates are compared as text, which follows calendar order because they are written
 * year first with fixed widths.
 */
#include "db/staff/person_month.h"

#include "db/error.h"
#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"

namespace kr::staff {

std::pair<std::string, std::string> month_bounds(const std::string& month) {
  const std::string first = month + "-01";
  require_date(first, "Le mois");
  return month_of(first);
}

PersonMonth person_month_load(db::DbState& db, const std::string& employee_id, const std::string& month, bool manager) {
  const std::string today = kr::local_date_today();
  const auto [first, last] = month_bounds(month);
  if (employee_id.empty()) fail("Employé introuvable");
  require_id(employee_id);
  return staff_tx(db, [&](db::Connection& c) {
    struct Emp {
      std::string start;
      std::optional<std::string> end;
      bool track;
    };
    auto emp = c.optional(c.render("SELECT employment_start,employment_end,track_arrivals FROM employees WHERE id={p1}"),
                          {employee_id}, [](const db::Row& r) {
                            Emp e{r.is_null(0) ? "" : r.text(0), r.opt_text(1), flag(r, 2)};
                            // An empty end must become none: any date text sorts after "", so
                            // every day would otherwise be "after".
                            if (e.end && e.end->empty()) e.end.reset();
                            return e;
                          });
    if (!emp) fail("Employé introuvable");
    // Only a lower bound is passed here; entries dated past the month simply match no day in the
    // loop below.
    const auto entries = attendance_since(c, employee_id, first);
    const auto absences = absences_between(c, employee_id, first, last);
    std::vector<StaffRemark> remarks;
    if (manager) remarks = remarks_between(c, employee_id, first, last);

    PersonMonth pm;
    pm.employeeId = employee_id;
    pm.month = month;
    pm.trackArrivals = emp->track;
    // Runs parallel to entries, index for index, so each clock-in is converted to its local day
    // once and not again for every day of the month.
    std::vector<std::string> entry_days;
    entry_days.reserve(entries.size());
    for (const auto& e : entries) entry_days.push_back(local_date_of(e.clockIn));
    for (std::string d = first; d <= last; d = add_days(d, 1)) {
      PersonDay day;
      day.date = d;
      bool first_entry = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entry_days[i] != d) continue;
        const auto& e = entries[i];
        // Lateness comes from the day's first listed entry; a later return the same day does not
        // change it.
        if (first_entry) day.lateMinutes = e.lateMinutes;
        first_entry = false;
        // A stretch past midnight gives all its hours to the day it began.
        if (e.clockOut) day.hours += hours_between(e.clockIn, *e.clockOut);
        else day.open = true;
        day.shifts.push_back({e.id, e.clockInText, e.clockOutText});
      }
      for (const auto& a : absences)
        if (a.absenceDate == d) {
          day.absence = DayAbsence{a.id, a.kind, a.paid, manager ? a.deduction : 0.0, a.note, a.locked};
          break;
        }
      for (const auto& r : remarks)
        if (r.date == d) day.remarks.push_back(r);
      // The order decides: contract bounds win over shifts, and shifts over an absence. An absence
      // entered for a coming day reads "absent", not "future". A "retard" is lateness, so without
      // a shift the day falls through to the last three states. An empty start never yields
      // "before".
      if (d < emp->start) day.state = "before";
      else if (emp->end && d > *emp->end) day.state = "after";
      else if (!day.shifts.empty()) day.state = "present";
      else if (day.absence && day.absence->kind != "retard") day.state = "absent";
      else if (d > today) day.state = "future";
      else if (emp->track) day.state = "none";
      else day.state = "assumed";
      day.late = day.lateMinutes > 0 || (day.absence && day.absence->kind == "retard");
      if (day.state == "present") ++pm.daysPresent;
      if (day.state == "absent") ++pm.absences;
      if (day.late) ++pm.lateCount;
      // Counts days under contract up to today whatever their presence, absences included.
      if (day.state != "before" && day.state != "after" && d <= today) ++pm.openDays;
      pm.hours += day.hours;
      pm.days.push_back(std::move(day));
    }
    return pm;
  });
}

}  // namespace kr::staff
