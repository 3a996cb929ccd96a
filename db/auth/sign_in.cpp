#include "db/auth/sign_in.h"

#include <algorithm>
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

users::UserWithHash read_with_hash(const db::Row& r) {
  return {users::read_user(r), r.text(10), r.i64(11) != 0, r.i64(12)};
}

const std::string& select_head() {
  static const std::string s =
      "SELECT " + std::string(users::kUserColumns) + " , passkey_hash, passkey_seeded, session_version FROM users WHERE ";
  return s;
}

std::optional<users::UserWithHash> find_by(db::DbState& db, const char* column, std::string_view digest) {
  return db.run([&](db::Connection& c) {
    std::string sql = select_head() + column +
                      (c.is_sqlite() ? std::string(" = ?1 AND active = 1") : std::string(" = $1 AND active = TRUE"));
    return c.optional(sql, {digest}, read_with_hash);
  });
}

// The active accounts whose passkey digest was not made under `key_id`
// (none once every account has signed in under the current secret).
std::vector<users::UserWithHash> accounts_without_current_digest(db::DbState& db, std::string_view key_id) {
  return db.run([&](db::Connection& c) {
    static const std::string sql = select_head() + "active = {p2} AND (lookup_key IS NULL OR lookup_key <> {p1})";
    return c.list(c.render(sql), {key_id, true}, read_with_hash);
  });
}

// A hash of a random code with the parameters of real ones, made once: what
// a code that opens no account is checked against.
const std::string& stand_in_hash() {
  static const std::string hash = hash_passkey(to_lower_hex(random_bytes(16)));
  return hash;
}

std::optional<users::UserWithHash> first_accepting(std::vector<users::UserWithHash>& rows, std::string_view code) {
  for (auto& row : rows)
    if (code_matches_hash(code, row.passkey_hash)) return std::move(row);
  return std::nullopt;
}

// A manager account still on the installation's public code opens only
// while no other active manager holds a code of their own: on a new PC that
// is the first start, where whoever sets the shop up chooses its code.
// Beside such a manager (older data brought with its seed accounts) the
// code printed in every manual would make anyone who types it a manager;
// it answers as a wrong code, and that manager sets the account's code.
bool public_manager_code_closed(db::DbState& db, const users::UserWithHash& found) {
  if (!found.passkey_seeded || found.user.role != "manager") return false;
  return db.run([&](db::Connection& c) {
    static const std::string sql =
        "SELECT COUNT(*) FROM users WHERE active = {p1} AND role = 'manager' AND passkey_seeded = 0 AND id <> {p2}";
    return c.one(c.render(sql), {true, found.user.id}, [](const db::Row& r) { return r.i64(0); }) > 0;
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
        "SELECT " + std::string(users::kUserColumns) + ", passkey_hash, passkey_seeded, session_version FROM users WHERE active = 1";
    static const std::string pg_sql =
        "SELECT " + std::string(users::kUserColumns) + ", passkey_hash, passkey_seeded, session_version FROM users WHERE active = TRUE";
    return c.list(c.is_sqlite() ? sqlite_sql : pg_sql, {}, read_with_hash);
  });
  return first_accepting(rows, code);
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
  // Every Argon2 check below runs with no database lock held.
  const std::string digest = hmac_sha256(secret, code);
  if (auto found = find_user_by_passkey_lookup(app.db, digest); found && code_matches_hash(code, found->passkey_hash)) {
    if (public_manager_code_closed(app.db, *found)) fail(std::string(kInvalidPasskey));
    return std::move(*found);
  }
  // Only accounts whose digest another secret made can hold this passkey
  // without the lookup finding it; each is tried once and its digest
  // rewritten when it matches. A badge therefore costs no hash check once
  // every account has a current digest.
  const std::string key_id = lookup_key_id(secret);
  auto stale = accounts_without_current_digest(app.db, key_id);
  if (auto found = first_accepting(stale, code)) {
    users::update_user_passkey(app.db, found->user.id, found->passkey_hash, digest, key_id, now_timestamp_text());
    if (public_manager_code_closed(app.db, *found)) fail(std::string(kInvalidPasskey));
    return std::move(*found);
  }
  // No hash was checked yet: one is, so that neither a wrong code nor a
  // badge answers faster than a right passkey.
  if (stale.empty()) (void)code_matches_hash(code, stand_in_hash());
  if (auto found = find_user_by_badge_lookup(app.db, digest)) return std::move(*found);
  fail(std::string(kInvalidPasskey));
}

std::optional<std::string> account_sign_in_refusal(const users::UserWithHash& found) {
  // The installation's default codes are public: a manager who opens with
  // one must choose another first; a cashier's waits for a manager.
  if (found.passkey_seeded && found.user.role != "manager") return std::string(kSeededCodeNotConfirmed);
  return std::nullopt;
}

users::AuthSession handle_auth_login(AuthState& app, std::string_view passkey) {
  return session_of_sign_in(app, find_user_by_passkey(app, passkey));
}

users::AuthSession session_of_sign_in(AuthState& app, const users::UserWithHash& found) {
  const users::User& u = found.user;
  if (auto refusal = account_sign_in_refusal(found)) fail(*refusal);
  const Bytes secret = auth_signing_secret(app);
  std::string token = issue_session_token(secret, u.id, u.name, u.role, u.permissions,
                                          static_cast<std::uint64_t>(std::max<std::int64_t>(found.session_version, 0)));
  users::AuthSession s = users::auth_session_of(u, std::move(token));
  s.must_change_passkey = found.passkey_seeded;
  return s;
}

}  // namespace kr::auth
