/*
 * Builds the team board: each employee's status, state today and figures for the month, plus a
 * list of shifts left open on earlier days. Employees are read first, attendance entries are then
 * folded into them one at a time, and absences come last because the state of today depends on
 * both. The load tries a read-only pass and goes to the writer only when an ended contract has to
 * be closed. Members are addressed by their index in the result, which the lookup map and the side
 * lists share.
 */
#include "db/staff/team_overview.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/read/reader.h"
#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/ended_staff.h"
#include "db/staff/staff_tx.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

// The absences of `rows` grouped by employee, each group in date order: one
// sort of pointers, where a map of vectors would allocate per person on
// every reading of the board.
std::vector<const AbsenceRow*> absences_by_employee(const std::vector<AbsenceRow>& rows) {
  // The pointers refer to the elements of `rows`, which must outlive the result and not be
  // resized. The stable sort keeps each person's rows in the order they came, so the date order is
  // that of the input.
  std::vector<const AbsenceRow*> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(),
                   [](const AbsenceRow* a, const AbsenceRow* b) { return a->employeeId < b->employeeId; });
  return out;
}

// Needs the list sorted by employee id, as absences_by_employee leaves it. The result is a view
// into that list, empty for a person without absences.
std::span<const AbsenceRow* const> absences_of(const std::vector<const AbsenceRow*>& sorted, std::string_view id) {
  struct Less {
    // equal_range compares in both directions, element to id and id to element, so both overloads
    // are needed.
    bool operator()(const AbsenceRow* a, std::string_view b) const { return a->employeeId < b; }
    bool operator()(std::string_view a, const AbsenceRow* b) const { return a < b->employeeId; }
  };
  const auto [lo, hi] = std::equal_range(sorted.begin(), sorted.end(), id, Less{});
  return {lo, hi};
}

// Column numbers follow the SELECT in team_overview_build. An empty photo or end date is treated
// as none.
void read_member(const db::Row& r, const std::string& today, TeamMember& m) {
  m.employeeId = r.text(0);
  m.employeeNumber = r.is_null(1) ? "" : r.text(1);
  m.name = r.is_null(2) ? "" : r.text(2);
  m.jobTitle = r.is_null(3) ? "" : r.text(3);
  m.photoData = r.opt_text(4);
  if (m.photoData && m.photoData->empty()) m.photoData.reset();
  m.linkedUserId = r.opt_text(5);
  const bool active = flag(r, 6);
  m.employmentStart = r.is_null(7) ? "" : r.text(7);
  m.employmentEnd = r.opt_text(8);
  if (m.employmentEnd && m.employmentEnd->empty()) m.employmentEnd.reset();
  m.trackArrivals = flag(r, 9);
  m.expectedArrival = r.opt_text(10);
  // Dates compare as YYYY-MM-DD texts. The last day still counts as worked: with an end of
  // 2025-03-31 the person is active on the 31st and "left" on April 1. An inactive file is "left"
  // whatever its dates.
  if (!active || (m.employmentEnd && *m.employmentEnd < today)) m.status = "left";
  else if (m.employmentStart > today) m.status = "upcoming";
  else m.status = "active";
}

TeamOverview team_overview_build(db::Connection& c, const std::string& today, const std::string& now) {
  // Runs before the employees are read, so the board shows the flags as they stand after the
  // closing.
  deactivate_ended_employees(c, today, now);
  const auto [first, last] = month_of(today);

  TeamOverview out;
  out.today = today;
  c.each("SELECT id,employee_number,name,job_title,photo_data,linked_user_id,active,employment_start,employment_end,"
         "track_arrivals,expected_arrival FROM employees ORDER BY name,id",
         {}, [&](const db::Row& r) { read_member(r, today, out.members.emplace_back()); });
  // The keys are views into the members' own id strings, so `members` must not grow or be
  // reordered from here on.
  std::unordered_map<std::string_view, std::size_t> member_of;
  member_of.reserve(out.members.size());
  for (std::size_t i = 0; i < out.members.size(); ++i) member_of.emplace(out.members[i].employeeId, i);

  // The entries are folded into each person's figures as they are read, in
  // clock-in order, rather than kept: the board reads a month of everyone's.
  std::vector<char> seen_today(out.members.size(), 0);  // whether a person has an entry of today
  std::vector<std::pair<std::size_t, std::string>> month_days;  // (member, local day) of the month's entries
  attendance_each(c, "", first, [&](const AttendanceView& e) {
    std::string day = local_date_of(e.clockIn);
    const auto found = member_of.find(e.employeeId);
    // Placed before the check for a known member, so a forgotten shift is listed even when its
    // employee is not found, with an empty name.
    if (!e.clockOut && day < today)
      out.fixes.push_back({"open-shift", std::string(e.id), std::string(e.employeeId),
                           found == member_of.end() ? "" : out.members[found->second].name,
                           std::string(e.clockInText)});
    if (found == member_of.end()) return;
    TeamMember& m = out.members[found->second];
    if (!m.today.openEntryId && !e.clockOut) {  // the first open entry shows
      m.today.since = std::string(e.clockInText);
      m.today.openEntryId = std::string(e.id);
    }
    // An entry outside the month can still give a fix or the open entry above, but adds nothing to
    // the figures below.
    if (day < first || day > last) return;
    // An open shift counts for 0 hours until it is closed.
    const double hours = e.clockOut ? hours_between(e.clockIn, *e.clockOut) : 0.0;
    m.month.hours += hours;
    if (e.lateMinutes > 0) ++m.month.lateCount;
    if (day == today) {
      // Lateness comes from the first entry of the day, the departure from the last. With 08:10 to
      // 12:00 and then an open entry from 13:00, the lateness is that of 08:10, leftAt is cleared
      // and the hours stay at 3 h 50.
      if (!seen_today[found->second]) m.today.lateMinutes = e.lateMinutes;
      seen_today[found->second] = 1;
      if (e.clockOutText) m.today.leftAt = std::string(*e.clockOutText);
      else m.today.leftAt.reset();
      m.today.hours += hours;
    }
    month_days.emplace_back(found->second, std::move(day));
  });
  // Someone who clocks in twice on one day has two equal pairs; sorting brings them together so
  // that the day counts once.
  std::sort(month_days.begin(), month_days.end());
  month_days.erase(std::unique(month_days.begin(), month_days.end()), month_days.end());
  for (const auto& [member, day] : month_days) ++out.members[member].month.daysPresent;

  // Must stay alive as long as `by_employee`, which points into it.
  const auto absences = absences_between(c, "", first, last);
  const auto by_employee = absences_by_employee(absences);
  for (std::size_t i = 0; i < out.members.size(); ++i) {
    TeamMember& m = out.members[i];
    const auto abs = absences_of(by_employee, m.employeeId);
    const AbsenceRow* absent = nullptr;
    // Takes the first absence of today; a "retard" is a lateness, not an absence, and is passed
    // over.
    for (const auto* a : abs)
      if (a->absenceDate == today && a->kind != "retard") {
        absent = a;
        break;
      }
    auto& t = m.today;
    // The order decides: a clock-in today wins over a recorded absence, and an open entry over a
    // finished one. Without either, only a person whose arrivals are tracked is "expected"; the
    // others are "assumed".
    if (m.status != "active") t.state = "off";
    else if (t.openEntryId) t.state = "present";
    else if (seen_today[i]) t.state = "left";
    else if (absent) t.state = "absent";
    else if (m.trackArrivals) t.state = "expected";
    else t.state = "assumed";
    // Filled whatever the state, so a person who came in despite a recorded absence still shows
    // its kind and note.
    if (absent) {
      t.absenceKind = absent->kind;
      t.absenceNote = absent->note;
    }
    // A recorded "retard" adds to the same count as late clock-ins; each other kind adds one
    // absence.
    for (const auto* a : abs) {
      if (a->kind == "retard") ++m.month.lateCount;
      else ++m.month.absences;
    }
  }
  return out;
}

}  // namespace

// The day and time are taken once, so both passes below work on the same date even across
// midnight.
TeamOverview team_overview_load(db::DbState& db) {
  const std::string today = local_date_today();
  const std::string now = now_timestamp_text();
  // The board is read beside the writer; only a contract that ended since
  // the last reading needs the writer, to close that person's access first.
  auto read = db::read_only(db, [&](db::Connection& c) -> std::optional<TeamOverview> {
    // An empty result means that the board was not built, and sends the load to the write
    // transaction below.
    if (ended_employees_pending(c, today)) return std::nullopt;
    return team_overview_build(c, today, now);
  });
  if (read) return std::move(*read);
  return staff_tx(db, [&](db::Connection& c) { return team_overview_build(c, today, now); });
}

}  // namespace kr::staff
