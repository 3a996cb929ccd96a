#pragma once
// Reads of personal or money data (customers, suppliers, statements,
// purchases, payments, sales documents) need somebody signed in, whatever
// the transport the call came by.
#include <optional>
#include <string>

#include "app/command/app_handle.h"
#include "db/auth/session_check.h"

namespace kr::app {

// The caller's session: "Authentification requise" without a token, else
// the session check's refusals.
auth::SessionUser require_signed_in(const App& app, const std::optional<std::string>& token);

}  // namespace kr::app
