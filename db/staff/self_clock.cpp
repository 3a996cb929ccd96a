/*
 * Finds the employee behind an account, checks that they may clock today, and reports or changes
 * their clocked state. self_clock_resolve is both the gate and the reader: a status request calls
 * it once, an action calls it before the write and again after it. The event is recorded once that
 * transaction has returned.
 */
#include "db/staff/self_clock.h"

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/events/domain_events.h"
#include "db/staff/attendance.h"
#include "db/staff/staff_tx.h"
#include "db/util/clock.h"

namespace kr::staff {
namespace {

// Keeps the employee id beside the status, which has no field for it but whose caller needs it to
// write the entry.
struct Resolved {
  std::string employee_id;
  SelfClockStatus status;
};

Resolved self_clock_resolve(db::Connection& c, const std::string& user_id, const std::string& today) {
  struct Row {
    std::string id, name, start;
    std::optional<std::string> end;
    bool track;
  };
  std::optional<Row> e;
  const db::Value params[] = {user_id, true};
  // When several active employees are linked to one account, the one with the latest employment
  // start is used.
  c.query(c.render("SELECT id,name,employment_start,employment_end,track_arrivals FROM employees "
                   "WHERE linked_user_id={p1} AND active={p2} ORDER BY employment_start DESC LIMIT 1"),
          params, [&](const db::Row& r) {
            e = Row{r.text(0), r.text(1), r.is_null(2) ? "" : r.text(2), r.opt_text(3), flag(r, 4)};
            return false;
          });
  if (!e) fail("Ce code n'est lié à aucune fiche employé");
  // The last day itself still counts as under contract. An empty end is tested apart because it
  // sorts before any date and would read as a contract already over.
  if (e->start > today || (e->end && !e->end->empty() && *e->end < today))
    fail("Votre contrat n'est pas en cours aujourd'hui");
  if (!e->track) fail("Vos arrivées ne sont pas suivies : il n'y a rien à pointer");
  // The state starts as "out" and turns to "in" only if a row without a clock-out is found below;
  // closed rows change nothing.
  Resolved out{e->id, {e->name, "out", std::nullopt, 0}};
  for (const auto& row : attendance_since(c, e->id, today)) {
    if (row.clockOut) continue;
    // Refusing here blocks the status request as well as both actions, since all of them go
    // through this function.
    if (local_date_of(row.clockIn) != today) fail("Un départ d'un autre jour n'a pas été noté : voyez le gérant");
    out.status.state = "in";
    out.status.since = row.clockInText;
    out.status.lateMinutes = row.lateMinutes;
  }
  return out;
}

}  // namespace

SelfClockStatus attendance_self_clock_run(db::DbState& db, const std::string& user_id, const std::string& user_name,
                                          const std::optional<std::string>& action) {
  const std::string today = kr::local_date_today();
  if (!action)
    return staff_tx(db, [&](db::Connection& c) { return self_clock_resolve(c, user_id, today).status; });
  const Actor actor{user_id, user_name};
  // The check, the write and the state answered share one transaction: once
  // the clocking is committed, nothing left can fail and tell the person it
  // was not noted.
  std::string entry_id;
  const SelfClockStatus status = staff_tx(db, [&](db::Connection& c) {
    const Resolved now = self_clock_resolve(c, user_id, today);
    if (*action == "in") {
      if (now.status.state == "in") fail("Votre arrivée est déjà notée");
      entry_id = attendance_clock_in_in(c, now.employee_id, "", actor).id;
    } else if (*action == "out") {
      if (now.status.state == "out") fail("Aucune arrivée à fermer");
      entry_id = attendance_clock_out_in(c, now.employee_id).id;
    } else {
      // Refusing any other word lets the event below treat everything that is not "in" as a
      // clock-out.
      fail("Action inconnue");
    }
    // Resolved again so that the answer shows the row just written, with its time and lateness,
    // and not the state before it.
    return self_clock_resolve(c, user_id, today).status;
  });
  db::record_domain_event_after_commit(
      db, {*action == "in" ? db::event_kind::kStaffClockIn : db::event_kind::kStaffClockOut, entry_id, actor.id});
  return status;
}

// One matching employee is enough for true. An empty linked id is excluded like a null one, and
// both flags are compared with the same parameter.
bool self_clock_available(db::DbState& db) {
  return staff_tx(db, [](db::Connection& c) {
    return c.one(c.render("SELECT COUNT(*) FROM employees WHERE active={p1} AND track_arrivals={p1} AND "
                          "linked_user_id IS NOT NULL AND linked_user_id<>''"),
                 {true}, [](const db::Row& r) { return r.i64(0); }) > 0;
  });
}

}  // namespace kr::staff
