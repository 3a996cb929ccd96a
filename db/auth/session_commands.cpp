/*
 * Switches the sign-in mode, and opens or restores sessions. The mode switch and the restore take
 * their caller from require_session_user, while the open session has no caller and rests on the
 * stored mode alone. Each refusal leaves through fail, so the steps after a check run only once it
 * has passed.
 */
#include "db/auth/session_commands.h"

#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/users/seed_users.h"
#include "db/users/user_rows.h"

namespace kr::auth {

std::string handle_auth_set_mode(AuthState& app, std::string_view mode, const std::optional<std::string>& token) {
  const std::string wanted = trim_text(mode);
  if (wanted != "open" && wanted != "required") fail("Unknown auth mode: " + wanted);
  // Switching modes is always a manager's decision: "open" hands every
  // window a manager's rights. A shop without an active manager is in open
  // mode already, whose session is a manager's.
  if (!token) fail("Authentification requise");
  if (!is_manager(require_session_user(app, *token))) fail("Manager role required");
  auto accounts = users::list_user_rows(app.db);
  const bool active_manager = has_active_role(accounts, "manager");
  // Once "required" is stored, handle_auth_open_session refuses, so without an active manager
  // account nobody could sign in to switch back.
  if (wanted == "required" && !active_manager) fail("Add an active manager before requiring an access key");
  write_auth_mode(app.db, wanted);
  return wanted;
}

users::AuthSession handle_auth_open_session(AuthState& app) {
  if (handle_auth_get_mode(app.db) != "open") fail("Le mode ouvert n'est pas actif");
  const Bytes secret = auth_signing_secret(app);
  // The session version stays at its default 0, so the token carries no `sv`.
  std::string token = issue_session_token(secret, "open-mode", "Mode ouvert", "manager", nullptr);
  return users::AuthSession{"open-mode", "Mode ouvert", "manager", nullptr, std::nullopt, std::move(token)};
}

users::AuthSession handle_auth_restore_session(AuthState& app, std::string_view token) {
  SessionUser caller = require_session_user(app, token);
  // The answer is built from the account's current row, but the token goes back unchanged and
  // keeps its first expiry.
  for (const auto& u : users::list_user_rows(app.db))
    if (u.active && u.id == caller.id) return users::auth_session_of(u, std::string(token));
  fail("Utilisateur inactif ou introuvable");
}

}  // namespace kr::auth
