#include "db/staff/team_overview.h"

#include <map>
#include <set>

#include "db/read/reader.h"
#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/ended_staff.h"
#include "db/staff/staff_tx.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

struct Dated {
  const AttendanceRow* row;
  std::string day;
};

double hours_of(const AttendanceRow& r) { return r.clockOut ? hours_between(r.clockIn, *r.clockOut) : 0.0; }

TeamOverview team_overview_build(db::Connection& c, const std::string& today, const std::string& now) {
  deactivate_ended_employees(c, today, now);
  const auto [first, last] = month_of(today);
  const auto entries = attendance_since(c, "", first);
  const auto absences = absences_between(c, "", first, last);

  std::map<std::string, std::vector<Dated>> entries_of;
  std::vector<Dated> all;
  for (const auto& e : entries) {
    Dated d{&e, local_date_of(e.clockIn)};
    entries_of[e.employeeId].push_back(d);
    all.push_back(d);
  }
  std::map<std::string, std::vector<const AbsenceRow*>> absences_of;
  for (const auto& a : absences) absences_of[a.employeeId].push_back(&a);

  TeamOverview out;
  out.today = today;
  std::map<std::string, std::string> names;
  c.each("SELECT id,employee_number,name,job_title,photo_data,linked_user_id,active,employment_start,employment_end,"
         "track_arrivals,expected_arrival FROM employees ORDER BY name,id",
         {}, [&](const db::Row& r) {
           TeamMember m;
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
           names[m.employeeId] = m.name;
           if (!active || (m.employmentEnd && *m.employmentEnd < today)) m.status = "left";
           else if (m.employmentStart > today) m.status = "upcoming";
           else m.status = "active";
           out.members.push_back(std::move(m));
         });

  for (auto& m : out.members) {
    const auto& mine = entries_of[m.employeeId];
    const auto& abs = absences_of[m.employeeId];
    const AttendanceRow* open = nullptr;
    std::vector<const AttendanceRow*> month, day;
    for (const auto& d : mine) {
      if (!open && !d.row->clockOut) open = d.row;
      if (d.day >= first && d.day <= last) {
        month.push_back(d.row);
        if (d.day == today) day.push_back(d.row);
      }
    }
    const AbsenceRow* absent = nullptr;
    for (const auto* a : abs)
      if (a->absenceDate == today && a->kind != "retard") {
        absent = a;
        break;
      }
    auto& t = m.today;
    if (m.status != "active") t.state = "off";
    else if (open) t.state = "present";
    else if (!day.empty()) t.state = "left";
    else if (absent) t.state = "absent";
    else if (m.trackArrivals) t.state = "expected";
    else t.state = "assumed";
    if (open) {
      t.since = open->clockInText;
      t.openEntryId = open->id;
    }
    if (!day.empty()) {
      t.leftAt = day.back()->clockOutText;
      t.lateMinutes = day.front()->lateMinutes;
    }
    for (const auto* e : day) t.hours += hours_of(*e);
    if (absent) {
      t.absenceKind = absent->kind;
      t.absenceNote = absent->note;
    }
    std::set<std::string> days;
    for (const auto& d : mine)
      if (d.day >= first && d.day <= last) days.insert(d.day);
    m.month.daysPresent = static_cast<std::int64_t>(days.size());
    for (const auto* e : month) {
      m.month.hours += hours_of(*e);
      if (e->lateMinutes > 0) ++m.month.lateCount;
    }
    for (const auto* a : abs) {
      if (a->kind == "retard") ++m.month.lateCount;
      else ++m.month.absences;
    }
  }
  for (const auto& d : all)
    if (!d.row->clockOut && d.day < today) {
      auto it = names.find(d.row->employeeId);
      out.fixes.push_back({"open-shift", d.row->id, d.row->employeeId, it == names.end() ? "" : it->second,
                           d.row->clockInText});
    }
  return out;
}

}  // namespace

TeamOverview team_overview_load(db::DbState& db) {
  const std::string today = local_date_today();
  const std::string now = now_timestamp_text();
  // The board is read beside the writer; only a contract that ended since
  // the last reading needs the writer, to close that person's access first.
  auto read = db::read_only(db, [&](db::Connection& c) -> std::optional<TeamOverview> {
    if (ended_employees_pending(c, today)) return std::nullopt;
    return team_overview_build(c, today, now);
  });
  if (read) return std::move(*read);
  return staff_tx(db, [&](db::Connection& c) { return team_overview_build(c, today, now); });
}

}  // namespace kr::staff
