/*
 * Adds, deletes and lists remarks. An insert checks its text, date and ids before opening the
 * transaction, and leaves to the transaction what needs the database: that the employee exists and
 * whether the id is already stored. The insert and the delete record their event only after the
 * transaction has returned, and only when a row was really written or removed.
 */
#include "db/staff/remarks.h"

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::staff {

StaffRemark staff_remark_insert(db::DbState& db, const std::string& employee_id, const std::string& day,
                                const std::string& body, const Actor& actor,
                                const std::optional<std::string>& request_id) {
  StaffRemark r;
  r.date = written_date(day, "La date");
  if (r.date > kr::local_date_today()) fail("Une remarque ne peut pas porter sur un jour à venir");
  // The trimmed text is what is measured and stored, so surrounding blanks cannot help a remark
  // reach three characters. Both 3 and 500 are accepted.
  r.body = trimmed(body);
  const std::size_t chars = char_count(r.body);
  if (chars < 3) fail("La remarque est trop courte");
  if (chars > 500) fail("La remarque dépasse 500 caractères");
  if (employee_id.empty()) fail("Employé introuvable");
  require_id(employee_id);
  // Used as it stands only without a request id; a blank request id counts as none.
  r.id = "remark-" + now_unix_text() + "-" + unique_id_suffix();
  if (request_id && !trimmed(*request_id).empty()) {
    require_id(*request_id);
    r.id = "remark-req-" + *request_id;
    // Its delete takes the stored id: one too long for it could never go.
    require_id(r.id);
  }
  r.employeeId = employee_id;
  // The name is stored on the row beside the actor's id, so listing remarks needs no join to the
  // accounts.
  r.createdByName = actor.name;
  r.createdAt = now_timestamp_text();
  // The flag is true when the remark was already there, which keeps a repeated request from
  // recording a second event.
  const bool stored = staff_tx(db, [&](db::Connection& c) {
    if (!c.exists(c.render("SELECT 1 FROM employees WHERE id={p1}"), {employee_id})) fail("Employé introuvable");
    // Sent again after a lost reply: the remark its first try wrote.
    if (auto first = c.optional(c.render("SELECT id,employee_id,remark_date,body,created_by_name,created_at FROM "
                                         "staff_remarks WHERE id={p1}"),
                                {r.id}, [](const db::Row& row) {
                                  return StaffRemark{row.text(0), row.text(1), row.text(2),
                                                     row.text(3), row.text(4), row.text(5)};
                                })) {
      // The author is not compared: the same id, employee, day and words sent by another actor get
      // the first remark back.
      if (first->employeeId != r.employeeId || first->date != r.date || first->body != r.body)
        fail("Cet identifiant de remarque est déjà utilisé");
      // The answer carries the stored author and creation time, not the ones prepared above for
      // this call.
      r = std::move(*first);
      return true;
    }
    c.execute(c.render("INSERT INTO staff_remarks(id,employee_id,remark_date,body,created_by,created_by_name,created_at) "
                       "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})"),
              {r.id, r.employeeId, r.date, r.body, actor.id, actor.name, r.createdAt});
    return false;
  });
  if (!stored) db::record_domain_event_after_commit(db, {db::event_kind::kStaffRemarkAdded, r.id, actor.id});
  return r;
}

// The deleted row count decides the outcome, with no lookup beforehand: deleting the same id twice
// refuses the second time and records no second event.
void staff_remark_remove(db::DbState& db, const std::string& id, const Actor& actor) {
  if (id.empty()) fail("Remarque introuvable");
  require_id(id);
  const auto deleted =
      staff_tx(db, [&](db::Connection& c) { return c.execute(c.render("DELETE FROM staff_remarks WHERE id={p1}"), {id}); });
  if (deleted == 0) fail("Remarque introuvable");
  db::record_domain_event_after_commit(db, {db::event_kind::kStaffRemarkDeleted, id, actor.id});
}

// Creation order runs across the whole range, so a remark written late about an early day comes
// last; person_month_load picks by date and keeps this order within each day. The selected columns
// must follow the member order of StaffRemark, which is filled by position.
std::vector<StaffRemark> remarks_between(db::Connection& c, const std::string& employee_id, const std::string& from,
                                         const std::string& to) {
  return c.list(c.render("SELECT id,employee_id,remark_date,body,created_by_name,created_at FROM staff_remarks "
                         "WHERE employee_id={p1} AND remark_date>={p2} AND remark_date<={p3} ORDER BY created_at,id"),
                {employee_id, from, to}, [](const db::Row& r) {
                  return StaffRemark{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5)};
                });
}

}  // namespace kr::staff
