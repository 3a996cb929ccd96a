#include "db/users/accounts_start_step.h"

#include <iostream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "db/auth/auth_mode.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/legacy/seeded_users_repair.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/user_rows.h"
#include "db/users/users_bootstrap.h"
#include "db/util/ids.h"

namespace kr::users {

void mark_seeded_passkeys(db::DbState& db, const auth::Bytes& secret, std::string_view seed_text) {
  if (migration_applied(db, kSeededPasskeysMark)) return;
  // Accounts of the seed list that still open with the list's code: the
  // code is printed in every manual, so it must be replaced (or, for a
  // cashier, confirmed by a manager) before it opens anything.
  const std::string key_id = auth::lookup_key_id(secret);
  for (const auto& p : read_user_profiles(seed_text)) {
    const std::string code = auth::trim_text(p.passkey);
    if (code.empty()) continue;
    const std::string digest = auth::hmac_sha256(secret, code);
    // A digest that another signing secret made (a database brought from
    // another PC) tells nothing: that account's hash is asked instead. The
    // hash check runs with no lock held.
    const auto row = db.run([&](db::Connection& c) {
      return c.optional(c.render("SELECT passkey_hash, passkey_lookup, lookup_key FROM users WHERE id = {p1}"), {p.id},
                        [](const db::Row& r) {
                          return std::make_tuple(r.text(0), r.opt_text(1), r.opt_text(2));
                        });
    });
    if (!row) continue;
    const auto& [hash, lookup, lookup_key] = *row;
    const bool current = lookup_key && *lookup_key == key_id;
    if (current ? lookup != digest : !auth::code_matches_hash(code, hash)) continue;
    db.run([&](db::Connection& c) {
      c.execute(c.render("UPDATE users SET passkey_seeded = 1 WHERE id = {p1} AND passkey_hash = {p2}"),
                {p.id, hash});
    });
  }
  record_migration(db, kSeededPasskeysMark, now_timestamp_text());
}

void accounts_start_step(auth::AuthState& app) {
  try {
    const auth::Bytes secret = auth::auth_signing_secret(app);
    const std::string seed = seed_users_text(app.data_dir);
    // A repaired installation's accounts are no longer the seed list's, so
    // the repair comes before the marking of the default passkeys.
    legacy::legacy_seeded_users_recovery(app.db, secret, now_timestamp_text(), seed);
    mark_seeded_passkeys(app.db, secret, seed);
    auto accounts = list_user_rows(app.db);
    for (const auto& u : accounts) {
      if (!u.badge_code || auth::trim_text(*u.badge_code).empty()) continue;
      set_user_badge(app.db, u.id, u.badge_code, auth::hmac_sha256(secret, auth::trim_text(*u.badge_code)),
                     now_timestamp_text());
    }
    const bool both = auth::has_active_role(accounts, "manager") && auth::has_active_role(accounts, "cashier");
    if (!auth::read_auth_mode(app.db)) auth::write_auth_mode(app.db, both ? "required" : "open");
    if (!db::app_setting_read(app.db, "cash_control_mode")) {
      const char* mode = is_seeded_user_list(seed, accounts) ? "light" : both ? "full" : "off";
      db::settings_put(app.db, "cash_control_mode", nlohmann::json(mode).dump(), now_timestamp_text());
    }
  } catch (const Error& e) {
    std::cerr << "Failed to migrate user profiles into the users table: " << e.what() << "\n";
  }
}

}  // namespace kr::users
