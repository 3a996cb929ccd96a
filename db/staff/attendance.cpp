/*
 * Records when employees arrive and leave, accepts past and corrected times with a reason, and
 * works out how late the first arrival of a day was. Functions that take a connection run inside
 * the caller's transaction; those that take the handle open a staff transaction themselves where
 * they write. Past entries and corrections must not overlap the employee's other entries nor add
 * hours to a day already paid. Lateness belongs to the first entry of a local day, so it is
 * recomputed from the table after the entry is written and may change other rows of that day.
 */
#include "db/staff/attendance.h"

#include <algorithm>
#include <limits>

#include "db/error.h"
#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

// The order is shared with read_entry, which reads by position; a column added here needs its
// place there and in AttendanceEntry.
constexpr std::string_view kEntryColumns =
    "id,employee_id,employee_name,clock_in,clock_out,note,created_by_name,corrected_at,corrected_by_name,"
    "past_reason,recorded_at";

AttendanceEntry read_entry(const db::Row& r) {
  return {r.text(0),     r.text(1),     r.text(2),     r.text(3),     r.opt_text(4), r.text(5),
          r.text(6),     r.opt_text(7), r.opt_text(8), r.opt_text(9), r.opt_text(10)};
}

void check_actor_text(std::string_view id) {
  if (id.empty()) fail("Employé introuvable");
  require_id(id);
}

// The new stretch [from, to) (an open one has no end) against the stored
// ones: touching stretches do not overlap.
void overlap_check(const Instant& from, const std::optional<Instant>& to,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& existing) {
  // Two stretches clash when each starts before the other ends. Against a stored 08:00 to 12:00, a
  // new 11:00 to 13:00 is refused and 12:00 to 14:00 passes. A missing end counts as endless, so a
  // stored open entry from 08:00 refuses any new stretch that ends after 08:00.
  for (const auto& [in_text, out_text] : existing) {
    // A stored time that cannot be read stops the write, since no overlap could be ruled out;
    // attendance_each passes over a row whose clock-in is unreadable.
    const Instant in = require_rfc3339(in_text, "Un pointage existant");
    std::optional<Instant> out;
    if (out_text) out = require_rfc3339(*out_text, "Un pointage existant");
    const bool starts_before_end = !to || in < *to;
    if (starts_before_end && (!out || from < *out))
      fail("Ce pointage chevauche un pointage existant (ou encore ouvert)");
  }
}

std::vector<std::pair<std::string, std::optional<std::string>>> spans_of(db::Connection& c, const std::string& sql,
                                                                         std::initializer_list<db::Value> params) {
  // The query must select the clock-in first and the clock-out second; a null clock-out stays
  // empty and marks an open entry.
  return c.list(sql, params, [](const db::Row& r) { return std::pair{r.text(0), r.opt_text(1)}; });
}

// Returns the trimmed reason, which is what gets stored. The minimum of 3 counts characters for a
// past entry and bytes for a correction: "né" is 2 characters but 3 bytes in UTF-8, so it passes
// only the second.
std::string require_reason(const std::string& reason, bool by_chars, std::string_view refusal) {
  std::string r = trimmed(reason);
  if ((by_chars ? char_count(r) : r.size()) < 3) fail(std::string(refusal));
  require_name(r);
  return r;
}

// Hours a pay has counted stay as they were paid: an entry whose local
// clock-in day lies in a period approved or paid, or whose line for this
// employee is paid, can no longer be added there or moved in or out (the
// next draft would pay the same hours again, or a paid line lose them).
// The same rule locks the absences of such a period.
void require_day_not_paid(db::Connection& c, const std::string& employee_id, const Instant& clock_in) {
  // The local day of the clock-in decides alone, so a night that runs past midnight belongs to the
  // day it began. Both end dates of the period are included, and the employee must have a line in
  // it: a period that does not list them closes nothing.
  if (c.exists(c.render("SELECT 1 FROM payroll_periods p JOIN payroll_entries e ON e.period_id=p.id AND "
                        "e.employee_id={p1} WHERE p.start_date<={p2} AND p.end_date>={p2} AND "
                        "(p.status<>'draft' OR e.payment_id IS NOT NULL)"),
               {employee_id, local_date_of(clock_in)}))
    fail("Ce pointage appartient à une paie approuvée ou déjà payée");
}

}  // namespace

std::vector<AttendanceEntry> attendance_recent_select(db::DbState& db, std::int64_t limit) {
  // A limit of 0 or less gives one row and a very large one gives 500, instead of an error or the
  // whole table.
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  return db.run([&](db::Connection& c) {
    return c.list(c.render("SELECT " + std::string(kEntryColumns) +
                           " FROM attendance_entries ORDER BY clock_in DESC LIMIT {p1}"),
                  {limit}, read_entry);
  });
}

// Writes no event, since it cannot know when the caller's transaction commits;
// attendance_clock_in_write records it afterwards.
AttendanceEntry attendance_clock_in_in(db::Connection& c, const std::string& employee_id, const std::string& note,
                                       const Actor& actor) {
  check_actor_text(employee_id);
  AttendanceEntry e;
  e.id = "attendance-" + now_unix_text() + "-" + unique_id_suffix();
  e.employeeId = employee_id;
  e.clockIn = now_timestamp_text();
  e.note = trimmed(note);
  require_name(e.note);
  e.createdByName = actor.name;
  // Only an active employee can clock in, whereas a past entry accepts an inactive one too.
  auto name = c.optional(c.render("SELECT name FROM employees WHERE id={p1} AND active={p2}"), {employee_id, true},
                         [](const db::Row& r) { return r.text(0); });
  if (!name) fail("Employé actif introuvable");
  e.employeeName = *name;
  // Refusing a second open entry is what lets a clock-out name just the employee and not the
  // entry.
  if (c.exists(c.render("SELECT 1 FROM attendance_entries WHERE employee_id={p1} AND clock_out IS NULL"),
               {employee_id}))
    fail("Cet employé a déjà un pointage ouvert");
  c.execute(c.render("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,note,created_by,"
                     "created_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
            {e.id, e.employeeId, e.employeeName, e.clockIn, e.note, actor.id, actor.name});
  // Needs the row inserted first, because it reads the day back from the table.
  lateness_recompute(c, e.id);
  return e;
}

AttendanceEntry attendance_clock_in_write(db::DbState& db, const std::string& employee_id, const std::string& note,
                                          const Actor& actor) {
  AttendanceEntry e = staff_tx(db, [&](db::Connection& c) { return attendance_clock_in_in(c, employee_id, note, actor); });
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffClockIn, e.id, actor.id});
  return e;
}

AttendanceEntry attendance_clock_out_in(db::Connection& c, const std::string& employee_id) {
  check_actor_text(employee_id);
  const std::string out = now_timestamp_text();
  // Closes the latest open entry if there are several. The clock-in does not move, so lateness
  // needs no new computation here.
  auto open = c.optional(c.render("SELECT " + std::string(kEntryColumns) +
                                  " FROM attendance_entries WHERE employee_id={p1} AND clock_out IS NULL "
                                  "ORDER BY clock_in DESC LIMIT 1"),
                         {employee_id}, read_entry);
  if (!open) fail("Aucun pointage ouvert");
  c.execute(c.render("UPDATE attendance_entries SET clock_out={p2} WHERE id={p1}"), {open->id, out});
  // The row was read before the update, so the returned copy is given the same time by hand.
  open->clockOut = out;
  return *open;
}

AttendanceEntry attendance_clock_out_write(db::DbState& db, const std::string& employee_id, const Actor& actor) {
  AttendanceEntry e = staff_tx(db, [&](db::Connection& c) { return attendance_clock_out_in(c, employee_id); });
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffClockOut, e.id, actor.id});
  return e;
}

AttendanceEntry attendance_past_write(db::DbState& db, const std::string& employee_id, const std::string& clock_in,
                                      const std::string& clock_out, const std::string& reason,
                                      const std::string& note, const Actor& actor) {
  const Instant in = require_rfc3339(clock_in, "L'entrée");
  const Instant out = require_rfc3339(clock_out, "La sortie");
  // Strict on purpose: equal times are refused, so a past entry always has some length.
  if (!(in < out)) fail("La sortie doit être après l'entrée");
  // Testing the departure is enough: the arrival is earlier, so it cannot be in the future either.
  if (instant_now() < out) fail("Un pointage passé ne peut pas être dans le futur");
  AttendanceEntry e;
  e.pastReason = require_reason(reason, true, "Le motif est obligatoire (au moins 3 caractères)");
  check_actor_text(employee_id);
  e.note = trimmed(note);
  require_name(e.note);
  e.id = "attendance-" + now_unix_text() + "-" + unique_id_suffix();
  e.employeeId = employee_id;
  // The times are stored as the caller wrote them, with their own offset; the parsed instants
  // serve the checks only.
  e.clockIn = clock_in;
  e.clockOut = clock_out;
  e.createdByName = actor.name;
  e.recordedAt = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    // On PostgreSQL this locks the employee's row until the commit. Corrections take the same
    // lock, so two such writes for one person run in turn and the second sees the first one's
    // entry in its overlap check.
    auto name = c.optional(c.pick("SELECT name FROM employees WHERE id=?1", "SELECT name FROM employees WHERE id=$1 FOR UPDATE"),
                           {employee_id}, [](const db::Row& r) { return r.text(0); });
    if (!name) fail("Employé introuvable");
    e.employeeName = *name;
    require_day_not_paid(c, employee_id, in);
    overlap_check(in, out,
                  spans_of(c, c.render("SELECT clock_in,clock_out FROM attendance_entries WHERE employee_id={p1}"),
                           {employee_id}));
    c.execute(c.render("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,"
                       "created_by,created_by_name,past_reason,recorded_at) "
                       "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10})"),
              {e.id, e.employeeId, e.employeeName, e.clockIn, e.clockOut, e.note, actor.id, actor.name, e.pastReason,
               e.recordedAt});
    // A past entry can become the first of its day; the entry that was first until then loses its
    // late minutes here.
    lateness_recompute(c, e.id);
    const db::NewDomainEvent event{db::event_kind::kStaffPastAttendanceAdded, e.id, actor.id};
    // This event is written on the transaction's own connection, so the entry and its event are
    // committed or rolled back together, with the same timestamp.
    if (c.is_sqlite()) db::record_domain_event_sqlite(c, event, *e.recordedAt);
    else db::record_domain_event_pg(c, event, *e.recordedAt);
  });
  return e;
}

// Replaces both times of an entry and keeps the old ones in attendance_corrections. No clock_out
// means the entry is stored as open, even if it was closed before.
void attendance_correct_write(db::DbState& db, const std::string& entry_id, const std::string& clock_in,
                              const std::optional<std::string>& clock_out, const std::string& reason,
                              const Actor& actor) {
  const Instant in = require_rfc3339(clock_in, "L'entrée");
  std::optional<Instant> out;
  if (clock_out) {
    out = require_rfc3339(*clock_out, "La sortie");
    if (!(in < *out)) fail("La sortie doit être après l'entrée");
  }
  // One reading of the clock serves both tests. The arrival is tested by itself because an open
  // entry has no departure to vouch for it.
  const Instant now = instant_now();
  if (now < in || (out && now < *out)) fail("Un pointage ne peut pas être dans le futur");
  const std::string why = require_reason(reason, false, "Le motif de correction est obligatoire");
  if (entry_id.empty()) fail("Pointage introuvable");
  require_id(entry_id);
  const std::string correction_id = "attendance-correction-" + now_unix_text() + "-" + unique_id_suffix();
  const std::string at = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    struct Old {
      std::string in;
      std::optional<std::string> out;
      std::string employee;
    };
    auto old = c.optional(c.pick("SELECT clock_in,clock_out,employee_id FROM attendance_entries WHERE id=?1",
                                 "SELECT clock_in,clock_out,employee_id FROM attendance_entries WHERE id=$1 FOR UPDATE"),
                          {entry_id}, [](const db::Row& r) { return Old{r.text(0), r.opt_text(1), r.text(2)}; });
    if (!old) fail("Pointage introuvable");
    // Only the lock matters, so the result is dropped. The employee is known from the entry just
    // read, which is why the entry's row is locked first.
    if (c.is_postgres())
      (void)c.exists("SELECT 1 FROM employees WHERE id=$1 FOR UPDATE", {old->employee});
    // An entry left open counted nothing: noting its forgotten departure
    // on its own day adds no hours a pay has already paid, and is the only
    // way to close it.
    const auto was = read_rfc3339(old->in);
    // An open entry from Monday 08:00 corrected to Monday 08:00 to 17:00 skips the pay check;
    // given a Tuesday arrival, or left open, it is checked like any other.
    const bool closing_open = !old->out && out && was && local_date_of(*was) == local_date_of(in);
    if (!closing_open) {
      // Both days are tested: the old one so that paid hours are not taken away, the new one so
      // that none are added. An old clock-in that cannot be read has no day to test, which leaves
      // the new one.
      if (was) require_day_not_paid(c, old->employee, *was);
      require_day_not_paid(c, old->employee, in);
    }
    // The entry itself is left out, otherwise a shift of a few minutes would clash with its own
    // old times. A correction without a departure is refused when another entry is open or ends
    // after the new arrival.
    overlap_check(in, out,
                  spans_of(c, c.render("SELECT clock_in,clock_out FROM attendance_entries WHERE employee_id={p1} AND id<>{p2}"),
                           {old->employee, entry_id}));
    // Uses the values read before the update below, the last place where the old times exist.
    c.execute(c.render("INSERT INTO attendance_corrections(id,attendance_id,old_clock_in,old_clock_out,new_clock_in,"
                       "new_clock_out,reason,approved_by,approved_by_name,created_at) "
                       "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10})"),
              {correction_id, entry_id, old->in, old->out, clock_in, clock_out, why, actor.id, actor.name, at});
    c.execute(c.render("UPDATE attendance_entries SET clock_in={p2},clock_out={p3},corrected_at={p4},"
                       "corrected_by_name={p5} WHERE id={p1}"),
              {entry_id, clock_in, clock_out, at, actor.name});
    lateness_recompute(c, entry_id);
  });
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffAttendanceCorrected, entry_id, actor.id});
}

// Calls fn for entries from two days before the date onwards, with no upper bound, plus older ones
// still open, in clock-in order. Callers pick the days they want themselves. The texts in the view
// belong to the row being read, so fn must copy what it keeps, as attendance_since does.
void attendance_each(db::Connection& c, const std::string& employee_id, const std::string& date,
                     FunctionRef<void(const AttendanceView&)> fn) {
  // Clock-ins are compared as text, and the date written in one can differ from the local day
  // because of its offset. The margin keeps such entries in the result.
  const std::string from = add_days(date, -2);
  // The recent rows and the older open ones come by an index each, so the
  // read costs the days asked, not the history: one employee's recent rows
  // by the (employee_id, clock_in) index and their open ones by the open
  // entries' (an "any employee" test in the same text would read the whole
  // table), everyone's by the clock_in index and the open entries'. With one
  // OR the planner walks a whole index.
  const std::string who = employee_id.empty() ? "{p1}=''" : "employee_id={p1}";
  // The halves split at the same bound, at or after it and before it, so UNION ALL cannot return a
  // row twice. The final ORDER BY sorts both together.
  const std::string sql = c.render("SELECT id,employee_id,clock_in,clock_out,late_minutes FROM attendance_entries "
                                   "WHERE " + who + " AND clock_in>={p2} UNION ALL "
                                   "SELECT id,employee_id,clock_in,clock_out,late_minutes FROM attendance_entries "
                                   "WHERE " + who + " AND clock_out IS NULL AND clock_in<{p2} ORDER BY clock_in");
  c.each(sql, {employee_id, from}, [&](const db::Row& r) {
    AttendanceView v;
    v.clockInText = r.text_view(2);
    const auto in = read_rfc3339(v.clockInText);
    // A row whose clock-in cannot be read has no place in time and is skipped without an error.
    if (!in) return;
    v.clockIn = *in;
    v.id = r.text_view(0);
    v.employeeId = r.text_view(1);
    if (!r.is_null(3)) {
      const std::string_view out = r.text_view(3);
      v.clockOut = read_rfc3339(out);
      // The text is set only when the time was read, so the two fields are present or absent
      // together.
      if (v.clockOut) v.clockOutText = out;
    }
    v.lateMinutes = r.is_null(4) ? 0 : r.i64(4);
    fn(v);
  });
}

// Copies each view into strings of its own, so the rows outlive the query and the caller may run
// other statements while going through them.
std::vector<AttendanceRow> attendance_since(db::Connection& c, const std::string& employee_id,
                                            const std::string& date) {
  std::vector<AttendanceRow> out;
  attendance_each(c, employee_id, date, [&](const AttendanceView& v) {
    AttendanceRow& row = out.emplace_back();
    row.id = v.id;
    row.employeeId = v.employeeId;
    row.clockInText = v.clockInText;
    row.clockIn = v.clockIn;
    if (v.clockOutText) row.clockOutText = std::string(*v.clockOutText);
    row.clockOut = v.clockOut;
    row.lateMinutes = v.lateMinutes;
  });
  return out;
}

// Recomputes all entries of the local day that holds this one, not just the entry named. An
// unknown entry or an unreadable clock-in ends it quietly, with nothing changed.
void lateness_recompute(db::Connection& c, const std::string& entry_id) {
  struct Head {
    std::string employee;
    std::string clock_in;
    bool track;
    std::optional<std::string> expected;
  };
  auto head = c.optional(c.render("SELECT a.employee_id,a.clock_in,e.track_arrivals,e.expected_arrival FROM "
                                  "attendance_entries a JOIN employees e ON e.id=a.employee_id WHERE a.id={p1}"),
                         {entry_id}, [](const db::Row& r) {
                           return Head{r.text(0), r.text(1), flag(r, 2), r.opt_text(3)};
                         });
  if (!head) return;
  auto in = read_rfc3339(head->clock_in);
  if (!in) return;
  std::optional<double> expected;
  // The expected time becomes seconds since midnight: "08:30" gives 8 * 3600 + 30 * 60 = 30600.
  // When arrivals are not tracked, or the time is missing or unreadable, it stays empty and the
  // loop below sets the day's entries back to 0.
  if (head->track && head->expected)
    if (auto hm = read_hour_minute(*head->expected))
      expected = std::stoi(hm->substr(0, 2)) * 3600.0 + std::stoi(hm->substr(3, 2)) * 60.0;
  const std::string day = local_date_of(*in);
  bool first = true;
  // Relies on the rows coming in clock-in order: the first one of the day is taken as the arrival.
  for (const auto& row : attendance_since(c, head->employee, day)) {
    // The read also returns neighbouring days, and these must be passed over without using up the
    // first place.
    if (local_date_of(row.clockIn) != day) continue;
    std::int64_t value = 0;
    if (first && expected) {
      const auto late = static_cast<std::int64_t>(local_seconds_of_day(row.clockIn) - *expected);
      // Under six minutes counts as on time, and from there whole minutes are kept, rounded down.
      // Expected at 30600, an arrival at 08:35:59 is 359 seconds late and gives 0, 08:36:00 gives
      // 6 and 08:40:59, 659 seconds, gives 10. An early arrival is negative and gives 0.
      if (late >= 360) value = late / 60;
    }
    // Set for the day's first row even when nothing is expected; a return after a break is
    // therefore never counted as late.
    first = false;
    // Rows that already hold the right value are not written again.
    if (value != row.lateMinutes)
      c.execute(c.render("UPDATE attendance_entries SET late_minutes={p2} WHERE id={p1}"), {row.id, value});
  }
}

// The same computation in a staff transaction of its own, for a caller that does not hold one.
void lateness_refresh_tx(db::DbState& db, const std::string& entry_id) {
  staff_tx(db, [&](db::Connection& c) { lateness_recompute(c, entry_id); });
}

}  // namespace kr::staff
