/*
 * Reads and writes single app_settings rows, each call in its own db.run, so a read followed by a
 * put is not one atomic step.
 */
#include "db/auth/settings_io.h"

namespace kr::auth {

std::optional<std::string> read_setting(db::DbState& db, std::string_view key) {
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {key},
                      [](const db::Row& r) { return r.text(0); });
  });
}

void put_setting(db::DbState& db, std::string_view key, std::string_view value_json, std::string_view updated_at) {
  db.run([&](db::Connection& c) {
    // A single upsert needs no earlier read to tell a new key from a stored one; `excluded` names
    // the row the insert proposed.
    c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, {p2}, {p3}) "
                       "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at"),
              {key, value_json, updated_at});
  });
}

}  // namespace kr::auth
