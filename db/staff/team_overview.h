/*
 * Declares the nested records of the staff board and the JSON schema of each. team_overview_load
 * returns one TeamOverview: its members each embed a MemberToday and a MemberMonth, while the
 * fixes form a separate list beside them. The Schema specializations at the end pair every member
 * with its JSON key, so a member added to a struct also needs an entry there.
 */
#pragma once
// The team board: every employee's contract state, what each is doing today
// and the month's tallies, with the entries of earlier days left open. Built
// from three reads in one staff transaction, after ending the staff whose
// last day has passed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::staff {

// The optional members separate "nothing to tell" from a real value, whereas hours and lateMinutes
// start at 0 and cannot show that difference.
struct MemberToday {
  std::string state;  // off, present, left, absent, expected, assumed
  std::optional<std::string> since;
  std::optional<std::string> leftAt;
  double hours = 0;
  std::int64_t lateMinutes = 0;
  std::optional<std::string> absenceKind;
  std::optional<std::string> absenceNote;
  std::optional<std::string> openEntryId;
};

struct MemberMonth {
  std::int64_t daysPresent = 0;
  double hours = 0;
  std::int64_t absences = 0;
  std::int64_t lateCount = 0;
};

// One employee with both sets of figures held by value, so a row can be shown without a second
// lookup. linkedUserId is optional: an employee may have no user account.
struct TeamMember {
  std::string employeeId;
  std::string employeeNumber;
  std::string name;
  std::string jobTitle;
  std::optional<std::string> photoData;
  std::optional<std::string> linkedUserId;
  std::string status;  // active, upcoming, left
  std::string employmentStart;
  std::optional<std::string> employmentEnd;
  bool trackArrivals = true;
  std::optional<std::string> expectedArrival;
  MemberToday today;
  MemberMonth month;
};

// Carries the employee's id and name next to the entry's id, so a fix can be listed without
// searching the members for its owner.
struct AttendanceFix {
  std::string kind = "open-shift";
  std::string entryId;
  std::string employeeId;
  std::string employeeName;
  std::string clockIn;
};

struct TeamOverview {
  std::string today;
  std::vector<TeamMember> members;
  std::vector<AttendanceFix> fixes;
};

TeamOverview team_overview_load(db::DbState& db);

}  // namespace kr::staff

// std::array deduces its length and element type from the entries, so a new entry needs no count
// to be updated, but all entries must yield the same type.
template <>
struct kr::json::Schema<kr::staff::MemberToday> {
  using R = kr::staff::MemberToday;
  static constexpr std::string_view name = "MemberToday";
  static constexpr std::array fields = {
      field<&R::state>("state"),           field<&R::since>("since"),
      field<&R::leftAt>("leftAt"),         field<&R::hours>("hours"),
      field<&R::lateMinutes>("lateMinutes"), field<&R::absenceKind>("absenceKind"),
      field<&R::absenceNote>("absenceNote"), field<&R::openEntryId>("openEntryId"),
  };
};
template <>
struct kr::json::Schema<kr::staff::MemberMonth> {
  using R = kr::staff::MemberMonth;
  static constexpr std::string_view name = "MemberMonth";
  static constexpr std::array fields = {
      field<&R::daysPresent>("daysPresent"),
      field<&R::hours>("hours"),
      field<&R::absences>("absences"),
      field<&R::lateCount>("lateCount"),
  };
};
// The schemas of the two embedded records stand above this one: a specialization has to be
// declared before anything instantiates it.
template <>
struct kr::json::Schema<kr::staff::TeamMember> {
  using R = kr::staff::TeamMember;
  static constexpr std::string_view name = "TeamMember";
  static constexpr std::array fields = {
      field<&R::employeeId>("employeeId"),
      field<&R::employeeNumber>("employeeNumber"),
      field<&R::name>("name"),
      field<&R::jobTitle>("jobTitle"),
      field<&R::photoData>("photoData"),
      field<&R::linkedUserId>("linkedUserId"),
      field<&R::status>("status"),
      field<&R::employmentStart>("employmentStart"),
      field<&R::employmentEnd>("employmentEnd"),
      field<&R::trackArrivals>("trackArrivals"),
      field<&R::expectedArrival>("expectedArrival"),
      field<&R::today>("today"),
      field<&R::month>("month"),
  };
};
template <>
struct kr::json::Schema<kr::staff::AttendanceFix> {
  using R = kr::staff::AttendanceFix;
  static constexpr std::string_view name = "AttendanceFix";
  static constexpr std::array fields = {
      field<&R::kind>("kind"),         field<&R::entryId>("entryId"), field<&R::employeeId>("employeeId"),
      field<&R::employeeName>("employeeName"), field<&R::clockIn>("clockIn"),
  };
};
// Comes last because its two lists hold records whose schemas are declared above.
template <>
struct kr::json::Schema<kr::staff::TeamOverview> {
  using R = kr::staff::TeamOverview;
  static constexpr std::string_view name = "TeamOverview";
  static constexpr std::array fields = {
      field<&R::today>("today"),
      field<&R::members>("members"),
      field<&R::fixes>("fixes"),
  };
};
