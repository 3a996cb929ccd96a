/*
 * Resolves the token to a session user and lets it through only with kViewProducts, failing
 * otherwise with the caller's own refusal text.
 */
#include "app/stock/stock_access.h"

#include "db/auth/permissions.h"
#include "db/error.h"

namespace kr::app {

auth::SessionUser require_stock_right(AuthCall& call, const std::string& token, const char* refusal) {
  auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewProducts)) fail(refusal);
  return caller;
}

}  // namespace kr::app
