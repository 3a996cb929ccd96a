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
  // An account that opens with the seed list's own code for its id holds a
  // code printed in every manual: marked as such whenever it is made, not
  // only by the first start's marking (a wiped shop is seeded again later).
  std::set<std::pair<std::string, std::string>> public_codes;
  for (const auto& p : read_user_profiles(seed_text)) public_codes.emplace(p.id, auth::trim_text(p.passkey));
  std::set<std::string> taken;
  // The table is filled once: a profile whose insert failed half-way would
  // leave every profile after it out for good, the next start finding the
  // table no longer empty. A repeated id keeps its first profile.
  std::set<std::string> ids;
  for (const auto& p : profiles) {
    if (ids.contains(p.id)) {
      std::cerr << "Skipping user '" << p.name << "' during migration: id duplicates an earlier profile\n";
      continue;
    }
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
    const bool public_code = public_codes.contains({p.id, passkey});
    db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
      insert_user_row(c, row);
      if (public_code) set_passkey_seeded(c, row.user.id, true);
    });
    ids.insert(p.id);
  }
  record_migration(db, kUsersBootstrapMark, now);
}

}  // namespace kr::users
