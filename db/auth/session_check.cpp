#include "db/auth/session_check.h"

#include "db/auth/auth_mode.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/users/user_rows.h"

namespace kr::auth {

SessionUser require_session_user(AuthState& app, std::string_view token) {
  const Bytes secret = auth_signing_secret(app);
  const std::string trimmed = trim_text(token);
  Claims claims;
  try {
    claims = verify_session_token(secret, trimmed);
  } catch (const Error&) {
    fail("Session expirée ou invalide");
  }
  if (claims.sub == "open-mode") {
    // Whether open mode still holds depends on every account.
    if (derive_auth_mode(users::list_user_rows(app.db), read_auth_mode(app.db)) == "open")
      return SessionUser{std::string(kOpenModeCallerId), std::string(kOpenModeCallerName), "manager", nullptr};
    fail("Session ouverte désactivée");
  }
  // A named caller needs only their own row, read on every call so that a
  // deactivated or demoted account loses its rights at once.
  if (auto u = users::find_user_row(app.db, claims.sub); u && u->active)
    return SessionUser{u->id, u->name, u->role, u->permissions};
  fail("Utilisateur inactif ou introuvable");
}

}  // namespace kr::auth
