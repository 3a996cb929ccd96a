#pragma once
// Absences: one day of one employee, approved as soon as it is saved, with
// its kind ("retard" is a late arrival, not a missed day), whether it is paid
// and what it takes off a monthly pay.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/staff/attendance.h"

namespace kr::staff {

struct EmployeeAbsence {
  std::string id;
  std::string employeeId;
  std::string employeeName;
  std::string absenceDate;
  std::string kind;
  bool paid = false;
  double deduction = 0;
  std::string note;
  std::string status;
  std::optional<std::string> approvedAt;
  std::optional<std::string> approvedByName;
  std::optional<std::string> payrollPeriodId;
};

EmployeeAbsence read_absence_value(const nlohmann::json& value);

// Saves one absence (new when its id is empty or unknown) in a staff
// transaction; "absence-approved" after the commit. Returns it as stored.
EmployeeAbsence employee_absence_upsert(db::DbState& db, EmployeeAbsence a, const Actor& actor);

// Every absence, latest day first, then by id descending.
std::vector<EmployeeAbsence> employee_absences_select(db::DbState& db);

// What a save by someone who is not a manager stores: an existing absence
// keeps its amount; a new one takes one day of a computed monthly pay
// (rate / days of the month, to the cent), 0 when paid, "retard", not monthly
// or decided by hand.
double absence_default_deduction(db::DbState& db, const EmployeeAbsence& a);
// Whether the stored absence of this id is paid leave; none when no absence
// has this id (or it is blank).
std::optional<bool> absence_stored_paid(db::DbState& db, const std::string& id);
// The employee the stored absence of this id is for; none as above.
std::optional<std::string> absence_stored_employee(db::DbState& db, const std::string& id);

struct AbsenceRow {
  std::string id;
  std::string employeeId;
  std::string absenceDate;
  std::string kind;
  bool paid = false;
  double deduction = 0;
  std::string note;
  bool locked = false;  // its pay period is approved or its pay line paid
};

// Inside a staff transaction: the absences of one employee ("" for all)
// dated within [from, to], in date order.
std::vector<AbsenceRow> absences_between(db::Connection& c, const std::string& employee_id, const std::string& from,
                                         const std::string& to);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::EmployeeAbsence> {
  using R = kr::staff::EmployeeAbsence;
  static constexpr std::string_view name = "EmployeeAbsence";
  static constexpr std::array fields = {
      field<&R::id>("id", {.absent = Absent::KeepInObject}),
      field<&R::employeeId>("employeeId"),
      field<&R::employeeName>("employeeName", {.absent = Absent::KeepInObject}),
      field<&R::absenceDate>("absenceDate"),
      field<&R::kind>("kind"),
      field<&R::paid>("paid", {.absent = Absent::KeepInObject}),
      field<&R::deduction>("deduction", {.absent = Absent::KeepInObject}),
      field<&R::note>("note", {.absent = Absent::KeepInObject}),
      field<&R::status>("status", {.absent = Absent::KeepInObject}),
      field<&R::approvedAt>("approvedAt", {.absent = Absent::KeepInObject}),
      field<&R::approvedByName>("approvedByName", {.absent = Absent::KeepInObject}),
      field<&R::payrollPeriodId>("payrollPeriodId", {.absent = Absent::KeepInObject}),
  };
};
