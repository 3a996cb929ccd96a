#include "db/auth/sign_in.h"

#include <iostream>

#include "db/auth/passkey_hash.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/staff/ended_staff.h"
#include "db/users/user_rows.h"
#include "db/util/ids.h"

namespace kr::auth {
namespace {

users::UserWithHash read_with_hash(const db::Row& r) { return {users::read_user(r), r.text(10)}; }

const std::string& select_head() {
  static const std::string s = "SELECT " + std::string(users::kUserColumns) + " , passkey_hash FROM users WHERE ";
  return s;
}

std::optional<users::UserWithHash> find_by(db::DbState& db, const char* column, std::string_view digest) {
  return db.run([&](db::Connection& c) {
    std::string sql = select_head() + column +
                      (c.is_sqlite() ? std::string(" = ?1 AND active = 1") : std::string(" = $1 AND active = TRUE"));
    return c.optional(sql, {digest}, read_with_hash);
  });
}

}  // namespace

std::optional<users::UserWithHash> find_user_by_passkey_lookup(db::DbState& db, std::string_view digest) {
  return find_by(db, "passkey_lookup", digest);
}

std::optional<users::UserWithHash> find_user_by_badge_lookup(db::DbState& db, std::string_view digest) {
  return find_by(db, "badge_lookup", digest);
}

std::optional<users::UserWithHash> scan_users_for_passkey(db::DbState& db, std::string_view code) {
  // Rows are read under the lock; the slow hash checks run after it.
  auto rows = db.run([](db::Connection& c) {
    static const std::string sqlite_sql =
        "SELECT " + std::string(users::kUserColumns) + ", passkey_hash FROM users WHERE active = 1";
    static const std::string pg_sql =
        "SELECT " + std::string(users::kUserColumns) + ", passkey_hash FROM users WHERE active = TRUE";
    return c.list(c.is_sqlite() ? sqlite_sql : pg_sql, {}, read_with_hash);
  });
  for (auto& row : rows)
    if (code_matches_hash(code, row.passkey_hash)) return std::move(row);
  return std::nullopt;
}

users::UserWithHash find_user_by_passkey(AuthState& app, std::string_view typed) {
  const std::string code = trim_text(typed);
  if (code.empty()) fail(std::string(kInvalidPasskey));
  const Bytes secret = auth_signing_secret(app);
  try {
    staff::deactivate_ended_staff(app.db);
  } catch (const Error&) {
    // The sign-in goes on whatever became of the end-of-employment step.
  }
  const std::string digest = hmac_sha256(secret, code);
  if (auto found = find_user_by_passkey_lookup(app.db, digest); found && code_matches_hash(code, found->passkey_hash))
    return std::move(*found);
  if (auto found = scan_users_for_passkey(app.db, code)) {
    users::update_user_passkey(app.db, found->user.id, found->passkey_hash, digest, now_timestamp_text());
    return std::move(*found);
  }
  if (auto found = find_user_by_badge_lookup(app.db, digest)) return std::move(*found);
  fail(std::string(kInvalidPasskey));
}

users::AuthSession handle_auth_login(AuthState& app, std::string_view passkey) {
  users::UserWithHash found = find_user_by_passkey(app, passkey);
  const Bytes secret = auth_signing_secret(app);
  const users::User& u = found.user;
  std::string token = issue_session_token(secret, u.id, u.name, u.role, u.permissions);
  return users::auth_session_of(u, std::move(token));
}

}  // namespace kr::auth
