/*
 * Makes employees inactive once their end date lies before today, and closes the active cashier
 * accounts linked to them. The pending check and the update share one WHERE text, so both agree on
 * who has ended. Date and time are read once, before the transaction, and passed down, so one run
 * stamps the same time on each row it changes.
 */
#include "db/staff/ended_staff.h"

#include <ctime>
#include <utility>
#include <vector>

#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/users/user_rows.h"

namespace kr::staff {

std::string local_date_today() { return kr::local_date_today(); }

// There is no unlock call: PostgreSQL releases this lock when the transaction ends.
void payroll_lock_pg(db::Connection& c) {
  c.query("SELECT pg_advisory_xact_lock(4812007021)", {}, [](const db::Row&) { return true; });
}

namespace {
// Dates compare as text: with today 2024-05-31, an end of 2024-05-30 matches and 2024-05-31 does
// not. The test for '' is needed because an empty text sorts before any date.
constexpr std::string_view kEndedWhere =
    " FROM employees WHERE active={p1} AND employment_end IS NOT NULL AND employment_end<>'' AND employment_end<{p2}";
}  // namespace

bool ended_employees_pending(db::Connection& c, const std::string& today) {
  return c.exists(c.render("SELECT 1" + std::string(kEndedWhere)), {true, today});
}

std::int64_t deactivate_ended_employees(db::Connection& c, const std::string& today, const std::string& now_text) {
  auto ended = c.list(c.render("SELECT id,linked_user_id" + std::string(kEndedWhere)), {true, today},
                      [](const db::Row& r) { return std::pair{r.text(0), r.opt_text(1)}; });
  for (const auto& [id, linked] : ended) {
    c.execute(c.render("UPDATE employees SET active={p2},updated_at={p3} WHERE id={p1}"), {id, false, now_text});
    if (linked) switch_off_ended_cashier(c, *linked, now_text);
  }
  return static_cast<std::int64_t>(ended.size());
}

bool switch_off_ended_cashier(db::Connection& c, const std::string& user_id, const std::string& now_text) {
  // The conditions sit in the UPDATE itself, so an account already off matches no row and keeps
  // its first deactivated_at.
  if (c.execute(c.render("UPDATE users SET active={p2},deactivated_at={p3},updated_at={p3} WHERE id={p1} AND "
                         "role='cashier' AND active={p4}"),
                {user_id, false, now_text, true}) == 0)
    return false;
  users::end_sessions_of_switched_off(c, user_id);
  return true;
}

std::int64_t deactivate_ended_staff(db::DbState& db) {
  const std::string today = local_date_today();
  const std::string now_text = now_timestamp_text();
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (c.is_postgres()) payroll_lock_pg(c);
    return deactivate_ended_employees(c, today, now_text);
  });
}

}  // namespace kr::staff
