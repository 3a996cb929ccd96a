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

// The caller's session when it may see purchases: the receipts, returns,
// orders, drafts, supplier prices and supplier accounts carry costs, so they
// are the purchases right's at the window as on the LAN. Without it,
// "Consultation des achats refusée".
auth::SessionUser require_purchases_reader(const App& app, const std::optional<std::string>& token);

}  // namespace kr::app
