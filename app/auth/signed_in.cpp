/*
 * Two guards that turn an optional token into a session or throw. Only an absent token is refused
 * here; an empty string still goes on to the session check.
 */
#include "app/auth/signed_in.h"

#include "app/auth/auth_context.h"
#include "db/auth/permissions.h"
#include "db/error.h"

namespace kr::app {

auth::SessionUser require_signed_in(const App& app, const std::optional<std::string>& token) {
  if (!token) fail("Authentification requise");
  AuthCall call(app);
  return auth::require_session_user(call.state(), *token);
}

auth::SessionUser require_purchases_reader(const App& app, const std::optional<std::string>& token) {
  if (!token) fail("Authentification requise");
  return require_any_right(app, *token, {auth::perm::kViewPurchases}, "Consultation des achats refusée");
}

}  // namespace kr::app
