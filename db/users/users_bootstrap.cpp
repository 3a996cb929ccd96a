#include "db/users/users_bootstrap.h"

#include <iostream>
#include <set>

#include "db/auth/passkey_hash.h"
#include "db/settings/app_settings.h"
#include "db/error.h"
#include "db/users/seed_users.h"
#include "db/users/user_accounts.h"
#include "db/users/user_rows.h"

namespace kr::users {

void insert_legacy_user(db::DbState& db, const NewUserRow& row) {
  db.run([&](db::Connection& c) { insert_user_row(c, row); });
}

bool migration_applied(db::DbState& db, std::string_view id) {
  return db.run([&](db::Connection& c) {
    return c.exists(c.render("SELECT 1 FROM schema_migrations WHERE id = {p1}"), {id});
  });
}

void record_migration(db::Connection& c, std::string_view id, std::string_view applied_at) {
  c.execute(c.pick("INSERT OR REPLACE INTO schema_migrations (id, applied_at) VALUES (?1, ?2)",
                   "INSERT INTO schema_migrations (id, applied_at) VALUES ($1, $2) "
                   "ON CONFLICT (id) DO UPDATE SET applied_at = EXCLUDED.applied_at"),
            {id, applied_at});
}

void record_migration(db::DbState& db, std::string_view id, std::string_view applied_at) {
  db.run([&](db::Connection& c) { record_migration(c, id, applied_at); });
}

void users_bootstrap(db::DbState& db, const auth::Bytes& secret, std::string_view now, std::string_view seed_text) {
  if (!list_user_rows(db).empty()) {
    if (!migration_applied(db, kUsersBootstrapMark)) record_migration(db, kUsersBootstrapMark, now);
    return;
  }
  auto saved = db::app_setting_read(db, "kr-user-profiles");
  auto profiles = read_user_profiles(saved ? std::string_view(*saved) : seed_text);
  std::set<std::string> taken;
  for (const auto& p : profiles) {
    const std::string passkey = auth::trim_text(p.passkey);
    if (passkey.empty()) {
      std::cerr << "Skipping user '" << p.name << "' during migration: no passkey to carry over\n";
      continue;
    }
    std::string lookup = auth::hmac_sha256(secret, passkey);
    if (!taken.insert(lookup).second) {
      std::cerr << "Skipping user '" << p.name << "' during migration: passkey duplicates an earlier profile\n";
      continue;
    }
    NewUserRow row;
    row.user.id = p.id;
    row.user.name = p.name;
    try {
      row.user.role = normalize_role(p.role);
    } catch (const Error&) {
      row.user.role = "cashier";
    }
    row.user.permissions = p.permissions ? *p.permissions : nlohmann::json(nullptr);
    row.user.active = true;
    row.user.created_at = std::string(now);
    row.user.updated_at = std::string(now);
    row.passkey_hash = auth::hash_passkey(passkey);
    row.passkey_lookup = std::move(lookup);
    row.lookup_key = auth::lookup_key_id(secret);
    insert_legacy_user(db, row);
  }
  record_migration(db, kUsersBootstrapMark, now);
}

}  // namespace kr::users
