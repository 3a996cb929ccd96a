#pragma once
// Attendance: one entry per stretch of presence of one employee, opened by
// a clock-in and closed by a clock-out; past stretches added afterwards with
// a reason; corrections that keep the old times in attendance_corrections.
// Every write refreshes, in its own transaction, the lateness of the day it
// touched, so a day's first arrival always carries its late minutes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/json/record.h"
#include "db/staff/staff_time.h"

namespace kr::staff {

struct AttendanceEntry {
  std::string id;
  std::string employeeId;
  std::string employeeName;
  std::string clockIn;
  std::optional<std::string> clockOut;
  std::string note;
  std::string createdByName;
  std::optional<std::string> correctedAt;
  std::optional<std::string> correctedByName;
  std::optional<std::string> pastReason;
  std::optional<std::string> recordedAt;
};

struct Actor {
  std::string id;
  std::string name;
};

// The latest entries of all employees by clock-in text; the limit is held
// within 1..500.
std::vector<AttendanceEntry> attendance_recent_select(db::DbState& db, std::int64_t limit);

// Opens an entry now for an active employee without an open one ("Employé
// actif introuvable", "Cet employé a déjà un pointage ouvert"); "clock-in"
// after the commit. Returns the entry as written.
AttendanceEntry attendance_clock_in_write(db::DbState& db, const std::string& employee_id, const std::string& note,
                                          const Actor& actor);
// Closes the employee's latest open entry now ("Aucun pointage ouvert");
// "clock-out" after the commit.
AttendanceEntry attendance_clock_out_write(db::DbState& db, const std::string& employee_id, const Actor& actor);
// The two writes above inside a transaction of the caller's (staff_tx), for a
// caller that reads its reply in the same transaction; the caller records
// the event after its commit.
AttendanceEntry attendance_clock_in_in(db::Connection& c, const std::string& employee_id, const std::string& note,
                                       const Actor& actor);
AttendanceEntry attendance_clock_out_in(db::Connection& c, const std::string& employee_id);
// Adds a closed stretch in the past with a reason; its event
// "past-attendance-added" is written in the same transaction.
AttendanceEntry attendance_past_write(db::DbState& db, const std::string& employee_id, const std::string& clock_in,
                                      const std::string& clock_out, const std::string& reason,
                                      const std::string& note, const Actor& actor);
// Replaces the times of an entry (no clock-out reopens it), keeping the old
// ones in a correction row; "attendance-corrected" after the commit.
void attendance_correct_write(db::DbState& db, const std::string& entry_id, const std::string& clock_in,
                              const std::optional<std::string>& clock_out, const std::string& reason,
                              const Actor& actor);

// One entry as the staff views read it.
struct AttendanceRow {
  std::string id;
  std::string employeeId;
  std::string clockInText;
  Instant clockIn;
  std::optional<std::string> clockOutText;
  std::optional<Instant> clockOut;
  std::int64_t lateMinutes = 0;
};

// Inside a staff transaction: the entries of one employee ("" for all) whose
// clock-in text is not before two days before `date`, and every open entry,
// in clock-in text order. Rows whose clock-in does not read are left out.
std::vector<AttendanceRow> attendance_since(db::Connection& c, const std::string& employee_id,
                                            const std::string& date);

// The same rows, each handed to `fn` as read, its texts valid for that call
// only: for a reader that keeps a few figures of each row rather than the
// row (the team board, over a month of everyone's entries).
struct AttendanceView {
  std::string_view id;
  std::string_view employeeId;
  std::string_view clockInText;
  std::optional<std::string_view> clockOutText;  // only when it reads
  Instant clockIn;
  std::optional<Instant> clockOut;
  std::int64_t lateMinutes = 0;
};
void attendance_each(db::Connection& c, const std::string& employee_id, const std::string& date,
                     FunctionRef<void(const AttendanceView&)> fn);

// Inside a staff transaction: the late minutes of every entry of the entry's
// employee on the entry's local day (the first arrival against the expected
// time, 6 minutes of grace; the others 0). An unknown entry changes nothing.
void lateness_recompute(db::Connection& c, const std::string& entry_id);
// The same in a staff transaction of its own.
void lateness_refresh_tx(db::DbState& db, const std::string& entry_id);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::AttendanceEntry> {
  using R = kr::staff::AttendanceEntry;
  static constexpr std::string_view name = "AttendanceEntry";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::employeeId>("employeeId"),
      field<&R::employeeName>("employeeName"),
      field<&R::clockIn>("clockIn"),
      field<&R::clockOut>("clockOut"),
      field<&R::note>("note"),
      field<&R::createdByName>("createdByName"),
      field<&R::correctedAt>("correctedAt"),
      field<&R::correctedByName>("correctedByName"),
      field<&R::pastReason>("pastReason"),
      field<&R::recordedAt>("recordedAt"),
  };
};
