/*
 * Holds the records that person_month_load fills and the schemas that name their JSON fields. A
 * PersonMonth owns its PersonDay list, and each day carries its own shifts, optional absence and
 * remarks, so the result stands alone once the transaction has ended.
 */
#pragma once
// One employee's month, day by day: contract bounds, presence, hours,
// lateness, the day's stretches, its absence and (for managers) remarks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/staff/remarks.h"

namespace kr::staff {

// The clock texts are copied from the attendance entry's text fields; clockOut is none while the
// stretch is still open.
struct DayShift {
  std::string id;
  std::string clockIn;
  std::optional<std::string> clockOut;
};

// For a caller who is not a manager the deduction is set to 0, so a zero here does not prove that
// nothing is deducted.
struct DayAbsence {
  std::string id;
  std::string kind;
  bool paid = false;
  double deduction = 0;
  std::string note;
  bool locked = false;
};

struct PersonDay {
  std::string date;
  std::string state;  // before, after, present, absent, future, none, assumed
  // Sums closed stretches only. A day with one closed and one open stretch shows the closed one's
  // hours with open set.
  double hours = 0;
  std::int64_t lateMinutes = 0;
  // Can be true while lateMinutes is 0, when the day's absence is of kind "retard".
  bool late = false;
  bool open = false;
  std::vector<DayShift> shifts;
  std::optional<DayAbsence> absence;
  std::vector<StaffRemark> remarks;
};

struct PersonMonth {
  std::string employeeId;
  std::string month;
  bool trackArrivals = true;
  std::vector<PersonDay> days;
  // Counts days whose state is "present", so two shifts on one day add one.
  std::int64_t daysPresent = 0;
  double hours = 0;
  // Counts days whose state is "absent": an absence on a day that also has a shift is not
  // included.
  std::int64_t absences = 0;
  std::int64_t lateCount = 0;
  // Not related to PersonDay::open. It can exceed daysPresent plus absences, since "none" and
  // "assumed" days up to today count here too.
  std::int64_t openDays = 0;
};

// First and last day of a month "YYYY-MM"; "Le mois doit utiliser
// AAAA-MM-JJ" for anything else.
std::pair<std::string, std::string> month_bounds(const std::string& month);

// Remarks and deductions only for a manager.
PersonMonth person_month_load(db::DbState& db, const std::string& employee_id, const std::string& month, bool manager);

}  // namespace kr::staff

// Each record pairs its members with their JSON keys in a specialisation like this one; a member
// added to the struct joins the schema only when it is listed here as well.
template <>
struct kr::json::Schema<kr::staff::DayShift> {
  using R = kr::staff::DayShift;
  static constexpr std::string_view name = "DayShift";
  static constexpr std::array fields = {field<&R::id>("id"), field<&R::clockIn>("clockIn"),
                                        field<&R::clockOut>("clockOut")};
};
template <>
struct kr::json::Schema<kr::staff::DayAbsence> {
  using R = kr::staff::DayAbsence;
  static constexpr std::string_view name = "DayAbsence";
  static constexpr std::array fields = {field<&R::id>("id"),     field<&R::kind>("kind"),
                                        field<&R::paid>("paid"), field<&R::deduction>("deduction"),
                                        field<&R::note>("note"), field<&R::locked>("locked")};
};
template <>
struct kr::json::Schema<kr::staff::PersonDay> {
  using R = kr::staff::PersonDay;
  static constexpr std::string_view name = "PersonDay";
  static constexpr std::array fields = {
      field<&R::date>("date"),   field<&R::state>("state"),   field<&R::hours>("hours"),
      field<&R::lateMinutes>("lateMinutes"), field<&R::late>("late"), field<&R::open>("open"),
      field<&R::shifts>("shifts"), field<&R::absence>("absence"), field<&R::remarks>("remarks"),
  };
};
// The schemas of the nested records stand above this one, since a specialisation must be declared
// before anything uses it.
template <>
struct kr::json::Schema<kr::staff::PersonMonth> {
  using R = kr::staff::PersonMonth;
  static constexpr std::string_view name = "PersonMonth";
  static constexpr std::array fields = {
      field<&R::employeeId>("employeeId"),   field<&R::month>("month"),       field<&R::trackArrivals>("trackArrivals"),
      field<&R::days>("days"),               field<&R::daysPresent>("daysPresent"), field<&R::hours>("hours"),
      field<&R::absences>("absences"),       field<&R::lateCount>("lateCount"), field<&R::openDays>("openDays"),
  };
};
