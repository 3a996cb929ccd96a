#include "db/staff/staff_account.h"

#include "db/error.h"
#include "db/events/domain_events.h"
#include "db/staff/ended_staff.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

std::optional<std::string> holder_of(db::Connection& c, bool badge, const std::string& digest) {
  std::string_view sql = badge ? c.pick("SELECT name FROM users WHERE badge_lookup=?1 LIMIT 1",
                                        "SELECT name FROM users WHERE badge_lookup=$1 LIMIT 1")
                               : c.pick("SELECT name FROM users WHERE passkey_lookup=?1 LIMIT 1",
                                        "SELECT name FROM users WHERE passkey_lookup=$1 LIMIT 1");
  return c.optional(sql, {digest}, [](const db::Row& r) { return r.text(0); });
}

void insert_account(db::Connection& c, const users::NewUserRow& row) {
  if (c.is_postgres()) c.batch("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE");
  // Passkeys are tried before badges at sign-in: a code already held as
  // either is refused as both, or a card would open another's account.
  for (bool badge : {false, true})
    if (auto holder = holder_of(c, badge, row.passkey_lookup)) fail("Passkey already used by " + *holder);
  if (row.badge_lookup)
    for (bool badge : {true, false})
      if (auto holder = holder_of(c, badge, *row.badge_lookup)) fail("Badge already used by " + *holder);
  users::insert_user_row(c, row);
}

}  // namespace

std::optional<std::string> staff_account_create(db::DbState& db, const users::NewUserRow& row,
                                                const db::WriteRequest& request) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> std::optional<std::string> {
    if (auto made = db::write_request_made(c, request)) return made;
    insert_account(c, row);
    db::write_request_keep_made(c, request, row.user.id);
    return std::nullopt;
  });
}

Employee staff_account_create(db::DbState& db, const users::NewUserRow& row, Employee employee,
                              const std::string& actor_id, const std::optional<std::string>& new_file_id,
                              users::User* account) {
  const std::string now = now_timestamp_text();
  const std::optional<std::string> existing =
      employee.id.empty() ? std::nullopt : std::optional<std::string>(employee.id);
  if (!existing && new_file_id) employee.id = *new_file_id;
  if (employee.linkedUserId && !employee.linkedUserId->empty())
    fail("Cette fiche a déjà un compte lié : choisissez ce compte existant");
  employee_validate(employee, now);
  employee.linkedUserId = row.user.id;
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // The file's save checks that no day it moves lies in a pay approved or
    // paid; on PostgreSQL that holds only while no pay is written beside it,
    // as in every other write of the staff file.
    if (c.is_postgres()) payroll_lock_pg(c);
    if (existing) {
      auto linked = c.optional(c.pick("SELECT linked_user_id FROM employees WHERE id=?1",
                                      "SELECT linked_user_id FROM employees WHERE id=$1 FOR UPDATE"),
                               {*existing}, [](const db::Row& r) { return r.opt_text(0); });
      if (!linked) fail("Fiche employé introuvable");
      if (*linked) fail("Cette fiche a déjà un compte lié");
    }
    insert_account(c, row);
    employee_upsert(c, employee);
    if (account) {
      // Given to someone whose last day has passed, the account was closed
      // as it was made: the caller's reply says so.
      *account = row.user;
      if (auto closed = c.optional(c.render("SELECT deactivated_at FROM users WHERE id={p1} AND active={p2}"),
                                   {row.user.id, false}, [](const db::Row& r) { return r.opt_text(0); })) {
        account->active = false;
        account->deactivated_at = *closed;
        if (*closed) account->updated_at = **closed;
      }
    }
    const db::NewDomainEvent event{db::event_kind::kStaffAccountEmployeeCreated, employee.id, actor_id};
    if (c.is_sqlite()) db::record_domain_event_sqlite(c, event, now);
    else db::record_domain_event_pg(c, event, now);
  });
  return employee;
}

}  // namespace kr::staff
