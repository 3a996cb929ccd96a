#include "db/staff/staff_account.h"

#include "db/error.h"

namespace kr::staff {
namespace {

std::optional<std::string> holder_of(db::Connection& c, bool badge, const std::string& digest) {
  std::string_view sql = badge ? c.pick("SELECT name FROM users WHERE badge_lookup=?1 LIMIT 1",
                                        "SELECT name FROM users WHERE badge_lookup=$1 LIMIT 1")
                               : c.pick("SELECT name FROM users WHERE passkey_lookup=?1 LIMIT 1",
                                        "SELECT name FROM users WHERE passkey_lookup=$1 LIMIT 1");
  return c.optional(sql, {digest}, [](const db::Row& r) { return r.text(0); });
}

}  // namespace

void staff_account_create(db::DbState& db, const users::NewUserRow& row) {
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (c.is_postgres()) c.batch("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE");
    if (auto holder = holder_of(c, false, row.passkey_lookup)) fail("Passkey already used by " + *holder);
    if (row.badge_lookup)
      if (auto holder = holder_of(c, true, *row.badge_lookup)) fail("Badge already used by " + *holder);
    users::insert_user_row(c, row);
  });
}

}  // namespace kr::staff
