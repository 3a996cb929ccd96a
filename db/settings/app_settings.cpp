/*
 * Reads and upserts JSON texts in the app_settings table, with SQL for two database dialects. The
 * DbState functions run their own database call, while the Connection ones work inside whatever
 * transaction the caller holds.
 */
#include "db/settings/app_settings.h"

#include "db/auth/signing_secret.h"

namespace kr::db {

// A missing row gives nullopt, unlike a stored JSON null, which gives the text "null".
std::optional<std::string> app_setting_read(DbState& db, std::string_view key) {
  return db.run([&](Connection& c) {
    return c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {key},
                      [](const Row& r) { return r.text(0); });
  });
}

std::optional<std::string> app_setting_read_to_write(Connection& c, std::string_view key, std::string_view now) {
  // FOR UPDATE can lock only a row that exists, so a placeholder goes in first and concurrent
  // writers queue on it. On PostgreSQL a missing key therefore reads as "null", not nullopt. The
  // lock lasts until the caller's transaction ends.
  if (c.is_postgres())
    c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ($1, 'null', $2) "
              "ON CONFLICT(key) DO NOTHING",
              {key, now});
  return c.optional(c.pick("SELECT value_json FROM app_settings WHERE key = ?1",
                           "SELECT value_json FROM app_settings WHERE key = $1 FOR UPDATE"),
                    {key}, [](const Row& r) { return r.text(0); });
}

void settings_put(Connection& c, std::string_view key, std::string_view value_json, std::string_view updated_at) {
  c.execute(c.pick("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at",
                   "INSERT INTO app_settings (key, value_json, updated_at) VALUES ($1, $2, $3) "
                   "ON CONFLICT(key) DO UPDATE SET value_json=EXCLUDED.value_json,updated_at=EXCLUDED.updated_at"),
            {key, value_json, updated_at});
}

void settings_put(DbState& db, std::string_view key, std::string_view value_json, std::string_view updated_at) {
  // If the write throws, the cached secret is left alone.
  db.run([&](Connection& c) { settings_put(c, key, value_json, updated_at); });
  // After the write: a reader that began before it keeps nothing it read.
  if (key == auth::kInstanceSecretKey) auth::forget_instance_secret();
}

}  // namespace kr::db
