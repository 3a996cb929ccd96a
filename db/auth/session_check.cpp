#include "db/auth/session_check.h"

#include "db/auth/auth_mode.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/auth/verified_session.h"
#include "db/error.h"
#include "db/users/user_rows.h"

#include <functional>
#include <memory>

namespace kr::auth {
namespace {

struct GuardedUser {
  users::User user;
  bool passkey_seeded = false;
  std::optional<std::int64_t> sessions_from;
  std::optional<std::string> kept_session;
  std::int64_t session_version = 0;
};

// The account's columns with NULL in place of its photo, at the same place.
constexpr std::string_view kPhotoColumn = "photo_data";
static_assert(users::kUserColumns.ends_with(kPhotoColumn), "the account's photo is no longer its last column");
std::string without_photo(std::string_view columns) {
  return std::string(columns.substr(0, columns.size() - kPhotoColumn.size())) + "NULL";
}

// Every request of a session passes here: the account's photo, which the
// check never reads, is left in the row (read as none) rather than copied
// each time.
const db::RenderedSql& guarded_user_sql() {
  static const db::RenderedSql sql("SELECT " + without_photo(users::kUserColumns) +
                                   ", passkey_seeded, sessions_from, kept_session, session_version FROM users WHERE "
                                   "id = {p1}");
  return sql;
}

GuardedUser read_guarded_user(const db::Row& r) {
  return GuardedUser{users::read_user(r), r.i64(10) != 0, r.opt_i64(11), r.opt_text(12), r.i64(13)};
}

std::optional<GuardedUser> find_guarded_user(db::DbState& db, std::string_view id) {
  return db.run([&](db::Connection& c) { return c.optional(guarded_user_sql().in(c), {id}, read_guarded_user); });
}

// The account's checks on its row as read.
SessionUser check_guarded_user(const std::optional<GuardedUser>& g, const Bytes& secret, std::string_view trimmed,
                               const Claims& claims, SessionUse use) {
  if (!g || !g->user.active) fail("Utilisateur inactif ou introuvable");
  // A change of the account's code or rights ended the sessions opened
  // before it, except the one of the window that made the change: by the
  // account's version, so that a token issued in the same second as the
  // change ends too (the time test stays for tokens older than versions).
  const bool older = static_cast<std::int64_t>(claims.sv) < g->session_version ||
                     (g->sessions_from && static_cast<std::int64_t>(claims.iat) < *g->sessions_from);
  if (older && !(g->kept_session && constant_time_equal(*g->kept_session, session_digest(secret, trimmed))))
    fail("Session expirée ou invalide");
  if (g->passkey_seeded && use != SessionUse::OwnPasskeyChange) fail(std::string(kChooseNewPasskey));
  return SessionUser{g->user.id, g->user.name, g->user.role, g->user.permissions};
}

}  // namespace

std::string session_digest(const Bytes& secret, std::string_view token) {
  return hmac_sha256(secret, "session:" + trim_text(token));
}

SessionUser require_session_user(AuthState& app, std::string_view token, SessionUse use) {
  const Bytes secret = auth_signing_secret(app);
  const std::string trimmed = trim_text(token);
  Claims claims;
  try {
    claims = verify_session_token(secret, trimmed);
  } catch (const Error&) {
    fail("Session expirée ou invalide");
  }
  return require_verified_session_user(app, secret, trimmed, claims, use);
}

SessionUser require_verified_session_user(AuthState& app, const Bytes& secret, std::string_view trimmed,
                                          const Claims& claims, SessionUse use) {
  if (claims.sub == "open-mode") {
    // Whether open mode still holds depends on every account.
    if (derive_auth_mode(users::list_user_rows(app.db), read_auth_mode(app.db)) == "open")
      return SessionUser{std::string(kOpenModeCallerId), std::string(kOpenModeCallerName), "manager", nullptr};
    fail("Session ouverte désactivée");
  }
  // A named caller needs only their own row, read on every call so that a
  // deactivated or demoted account loses its rights at once.
  return check_guarded_user(find_guarded_user(app.db, claims.sub), secret, trimmed, claims, use);
}

bool check_verified_session_user_later(AuthState& app, const Bytes& secret, std::string_view trimmed,
                                       const Claims& claims, std::function<void(std::optional<SessionUser>)> done) {
  if (claims.sub == "open-mode") return false;
  app.db.run([&](db::Connection& c) {
    // Called only when the account's row comes back: a missing account, or
    // an answer never read, leaves the caller's guess unconfirmed.
    struct Pending {
      Bytes secret;
      std::string token;
      Claims claims;
      std::function<void(std::optional<SessionUser>)> done;
    };
    auto pending = std::make_shared<Pending>(Pending{secret, std::string(trimmed), claims, std::move(done)});
    const db::Value id[] = {std::string(claims.sub)};
    c.query_later(guarded_user_sql().in(c), db::Params(id, 1), [pending](const db::Row& r) {
      std::optional<SessionUser> outcome;
      try {
        outcome = check_guarded_user(read_guarded_user(r), pending->secret, pending->token, pending->claims, SessionUse::Any);
      } catch (const Error&) {
      }
      pending->done(std::move(outcome));
    });
  });
  return true;
}

}  // namespace kr::auth
