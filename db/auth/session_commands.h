#pragma once
// The sign-in mode and session commands' bodies.
#include <optional>
#include <string>
#include <string_view>

#include "db/auth/auth_state.h"
#include "db/users/user_records.h"

namespace kr::auth {

// Stores "open" or "required" (the argument trimmed). Unless the
// installation is new or no active account is a manager, the caller must
// be a signed-in manager: no token → "Authentification requise", another
// role → "Manager role required". Refusals write nothing.
std::string handle_auth_set_mode(AuthState& app, std::string_view mode, const std::optional<std::string>& token);

// An open-mode session ("Le mode ouvert n'est pas actif" outside open mode).
users::AuthSession handle_auth_open_session(AuthState& app);

// Whom a kept token belongs to, with that same token.
users::AuthSession handle_auth_restore_session(AuthState& app, std::string_view token);

}  // namespace kr::auth
