/*
 * Saves staff absences and keeps the draft pay line that counts one in step with it. A save cleans
 * its input first, then does its checks, the write and the pay line refresh inside one staff
 * transaction, and records its event once that transaction has returned. A deduction counts only
 * for a monthly pay that is not decided by hand, and a day that an approved or paid pay has
 * counted is closed to new or larger deductions. The lookups by id read on their own through the
 * handle, while absences_between works on the connection of a transaction its caller already
 * holds.
 */
#include "db/staff/absences.h"

#include <cmath>

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

// A null amount reads as 0, so a row without a deduction behaves like one that takes nothing off.
double number(const db::Row& r, int i) { return r.is_null(i) ? 0.0 : r.real(i); }

}  // namespace

EmployeeAbsence read_absence_value(const nlohmann::json& value) { return json::read_value_as<EmployeeAbsence>(value); }

// Works on its own copy of the absence and rewrites it on the way: the date, the deduction, the
// name, the status and the period can all differ from what was sent. Callers should go on with the
// returned value, not with their argument.
EmployeeAbsence employee_absence_upsert(db::DbState& db, EmployeeAbsence a, const Actor& actor) {
  // The returned text replaces the sent one because the date is compared as text further down,
  // with the contract's bounds, the stored date and the pay periods.
  a.absenceDate = written_date(a.absenceDate, "La date d'absence");
  // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would pass the second
  // one alone.
  if (!std::isfinite(a.deduction) || a.deduction < 0) fail("La retenue est invalide");
  if (a.paid) a.deduction = 0;
  if (trimmed(a.kind).empty()) fail("Le type d'absence est obligatoire");
  require_amount(a.deduction);
  if (a.employeeId.empty()) fail("Employé introuvable");
  require_id(a.employeeId);
  if (!a.id.empty()) require_id(a.id);
  require_name(a.kind);
  require_name(a.note);
  // An id sent by the caller is kept even when no row has it; the insert below then creates the
  // absence under that id.
  if (a.id.empty()) a.id = "absence-" + now_unix_text() + "-" + unique_id_suffix();
  const std::string now = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    struct Emp {
      std::string name, basis;
      bool decided;
      std::optional<std::string> start, end;
    };
    auto emp = c.optional(
        c.render("SELECT name,pay_basis,pay_decided,employment_start,employment_end FROM employees WHERE id={p1}"),
        {a.employeeId},
        [](const db::Row& r) { return Emp{r.text(0), r.text(1), flag(r, 2), r.opt_text(3), r.opt_text(4)}; });
    if (!emp) fail("Employé introuvable");
    // The id is left out of the search so that saving an absence again does not find itself as the
    // duplicate. One employee has at most one absence a day, whatever its kind.
    if (c.exists(c.render("SELECT 1 FROM employee_absences WHERE employee_id={p1} AND absence_date={p2} AND id<>{p3}"),
                 {a.employeeId, a.absenceDate, a.id}))
      fail("Une absence est déjà enregistrée pour cet employé à cette date");
    // Must come before the contract test: an amount sent for someone not paid by the month is
    // dropped here, so a day outside the contract is then saved with 0 instead of being refused.
    if (emp->basis != "monthly" || emp->decided) a.deduction = 0;
    // The pay covers the contract's days only: a deduction on a day outside
    // it would be taken off a pay that already leaves that day out.
    const bool outside = (emp->start && !emp->start->empty() && a.absenceDate < *emp->start) ||
                         (emp->end && !emp->end->empty() && a.absenceDate > *emp->end);
    // The first and last days belong to the contract. With a start of 2024-03-10, a deduction on
    // 2024-03-10 passes and one on 2024-03-09 is refused, while an absence on 2024-03-09 with a
    // deduction of 0 is still saved.
    if (outside && a.deduction > 0 && !a.paid) fail("Cette absence tombe hors du contrat de l'employé");
    struct Stored {
      std::optional<std::string> period;
      std::string employee, date;
      double deduction = 0;
    };
    // The row as it was before this save, empty for a new absence. It decides below whether the
    // deduction grew, whether a pay holds the absence and which period the reply carries.
    auto stored = c.optional(
        c.render("SELECT payroll_period_id,employee_id,absence_date,deduction FROM employee_absences WHERE id={p1}"),
        {a.id}, [](const db::Row& r) { return Stored{r.opt_text(0), r.text(1), r.text(2), number(r, 3)}; });
    // Two ways to be locked: the period is no longer a draft, or this employee's line in it is
    // already paid. The second can lock one person's absence while a colleague's in the same draft
    // stays open. An absence attached to no period joins nothing and passes.
    if (c.exists(c.render("SELECT 1 FROM employee_absences a JOIN payroll_periods p ON p.id=a.payroll_period_id "
                          "WHERE a.id={p1} AND p.status<>'draft' UNION ALL SELECT 1 FROM employee_absences a JOIN "
                          "payroll_entries e ON e.period_id=a.payroll_period_id AND e.employee_id=a.employee_id "
                          "WHERE a.id={p1} AND e.payment_id IS NOT NULL"),
                 {a.id}))
      fail("Cette absence appartient à une paie approuvée ou déjà payée");
    // A deduction on a day that a pay approved or paid for this person has
    // counted would never be taken off: no later pay covers that day.
    const bool kept = stored && stored->employee == a.employeeId && stored->date == a.absenceDate &&
                      a.deduction <= stored->deduction;
    // Leaving or lowering an amount on the same day and employee is allowed. With 50 stored,
    // saving 50 or 30 skips this test, while 60, or 50 moved to another day, is checked against
    // the pays covering the day, both end dates included.
    if (!kept && a.deduction > 0 &&
        c.exists(c.render("SELECT 1 FROM payroll_periods p JOIN payroll_entries e ON e.period_id=p.id AND "
                          "e.employee_id={p1} WHERE p.start_date<={p2} AND p.end_date>={p2} AND "
                          "(p.status<>'draft' OR e.payment_id IS NOT NULL)"),
                 {a.employeeId, a.absenceDate}))
      fail("Cette absence appartient à une paie approuvée ou déjà payée");
    // On PostgreSQL the period's row is locked here, so a change of its status by another till
    // waits for this commit and cannot slip in between the test and the write.
    if (stored && stored->period) {
      auto status = c.optional(c.pick("SELECT status FROM payroll_periods WHERE id=?1",
                                      "SELECT status FROM payroll_periods WHERE id=$1 FOR UPDATE"),
                               {*stored->period}, [](const db::Row& r) { return r.text(0); });
      if (!status) fail("Paie introuvable");
      if (*status != "draft") fail("Seule une paie brouillon peut être modifiée ou supprimée");
      // The refresh at the end takes the stored period with the employee of this save, which names
      // the right pay line only while the employee stays the same.
      if (stored->employee != a.employeeId || stored->date != a.absenceDate)
        fail("Une absence déjà intégrée à une paie ne peut pas changer d'employé ou de date");
    }
    // A draft pay line holding this absence follows it.
    const std::optional<double> manual_before =
        stored && stored->period ? std::optional(payroll_line_manual_deductions(c, *stored->period, a.employeeId))
                                 : std::nullopt;
    // The name is copied from the employee's row at each save; whatever name the caller sent is
    // ignored.
    a.employeeName = emp->name;
    a.status = "approved";
    // On an existing id the update leaves payroll_period_id alone, so an edited absence stays
    // attached to its draft pay. The approval time and name are renewed by each save.
    c.execute(c.render("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,deduction,"
                       "note,status,approved_at,approved_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},"
                       "'approved',{p9},{p10}) ON CONFLICT(id) DO UPDATE SET employee_id=excluded.employee_id,"
                       "employee_name=excluded.employee_name,absence_date=excluded.absence_date,kind=excluded.kind,"
                       "paid=excluded.paid,deduction=excluded.deduction,note=excluded.note,"
                       "approved_at=excluded.approved_at,approved_by_name=excluded.approved_by_name"),
              {a.id, a.employeeId, a.employeeName, a.absenceDate, a.kind, a.paid, a.deduction, a.note, now,
               actor.name});
    // Taken from the stored row, never from the caller, to match what the statement above left in
    // the table.
    a.payrollPeriodId = stored ? stored->period : std::nullopt;
    // The manual figure was read before the row changed and is handed over here; read at this
    // point, it would be worked out with the new deduction already in the table.
    if (manual_before) payroll_line_absences_refresh(c, *stored->period, a.employeeId, *manual_before);
  });
  a.approvedAt = now;
  a.approvedByName = actor.name;
  // Reached only when the transaction succeeded. An edit records the same event as a first save.
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffAbsenceApproved, a.id, actor.id});
  return a;
}

std::vector<EmployeeAbsence> employee_absences_select(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // Columns are read by position into the struct's fields in their declared order, so a new
    // field has to be added at the same place in the struct, the select and the reader.
    return c.list("SELECT id,employee_id,employee_name,absence_date,kind,paid,deduction,note,status,approved_at,"
                  "approved_by_name,payroll_period_id FROM employee_absences ORDER BY absence_date DESC,id DESC",
                  {}, [](const db::Row& r) {
                    return EmployeeAbsence{r.text(0), r.text(1),   r.text(2),     r.text(3),     r.text(4),
                                           flag(r, 5), number(r, 6), r.text(7),     r.text(8),     r.opt_text(9),
                                           r.opt_text(10), r.opt_text(11)};
                  });
  });
}

// The empty id returns before require_id, so a caller may ask about an absence not saved yet
// without being refused. False therefore means a stored, unpaid absence, not a missing one.
std::optional<bool> absence_stored_paid(db::DbState& db, const std::string& id) {
  if (id.empty()) return std::nullopt;
  require_id(id);
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT paid FROM employee_absences WHERE id={p1}"), {id},
                      [](const db::Row& r) { return flag(r, 0); });
  });
}

std::optional<std::string> absence_stored_employee(db::DbState& db, const std::string& id) {
  if (id.empty()) return std::nullopt;
  require_id(id);
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT employee_id FROM employee_absences WHERE id={p1}"), {id},
                      [](const db::Row& r) { return r.text(0); });
  });
}

double absence_default_deduction(db::DbState& db, const EmployeeAbsence& a) {
  require_date(a.absenceDate, "La date d'absence");
  if (!a.id.empty()) require_id(a.id);
  require_id(a.employeeId);
  const CalendarDate d = parse_date_with_format(a.absenceDate, "%Y-%m-%d");
  const double days = days_in_month(d.year, d.month);
  return staff_tx(db, [&](db::Connection& c) -> double {
    if (!a.id.empty()) {
      auto stored = c.optional(c.render("SELECT deduction FROM employee_absences WHERE id={p1}"), {a.id},
                               [](const db::Row& r) { return number(r, 0); });
      // The stored amount wins before the employee is even read: neither a new base rate nor a
      // change of the paid flag or kind in the request alters it.
      if (stored) return *stored;
    }
    struct Emp {
      std::string basis;
      bool decided;
      double rate;
    };
    auto emp = c.optional(c.render("SELECT pay_basis,pay_decided,base_rate FROM employees WHERE id={p1}"),
                          {a.employeeId}, [](const db::Row& r) { return Emp{r.text(0), flag(r, 1), number(r, 2)}; });
    if (!emp) fail("Employé introuvable");
    if (a.paid || a.kind == "retard" || emp->basis != "monthly" || emp->decided) return 0.0;
    // One calendar day of the month's pay, whatever the days worked: a rate of 3000 gives 100.00
    // in a month of 30 days and 96.77 in one of 31.
    return round_cents(emp->rate / days);
  });
}

std::vector<AbsenceRow> absences_between(db::Connection& c, const std::string& employee_id, const std::string& from,
                                         const std::string& to) {
  // One employee's rows come by the (employee_id, absence_date) index,
  // everyone's by the date index: an "any employee" test in the same text
  // would read the whole history.
  const std::string who = employee_id.empty() ? "{p1}=''" : "a.employee_id={p1}";
  // The left joins keep absences that no pay has taken in; they come out with 0, unlocked. The
  // CASE applies the same lock rule as the upsert. Both forms of the employee condition use {p1},
  // so the parameter list is the same for one employee or all.
  return c.list(c.render("SELECT a.id,a.employee_id,a.absence_date,a.kind,a.paid,a.deduction,a.note,"
                         "CASE WHEN p.id IS NOT NULL AND (p.status<>'draft' OR e.payment_id IS NOT NULL) THEN 1 ELSE 0 END "
                         "FROM employee_absences a LEFT JOIN payroll_periods p ON p.id=a.payroll_period_id "
                         "LEFT JOIN payroll_entries e ON e.period_id=a.payroll_period_id AND e.employee_id=a.employee_id "
                         "WHERE " + who + " AND a.absence_date>={p2} AND a.absence_date<={p3} "
                         "ORDER BY a.absence_date"),
                {employee_id, from, to}, [](const db::Row& r) {
                  return AbsenceRow{r.text(0), r.text(1), r.text(2), r.text(3), flag(r, 4), number(r, 5), r.text(6),
                                    r.i32(7) != 0};
                });
}

}  // namespace kr::staff
