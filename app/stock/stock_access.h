#pragma once
// What every stock command shares: the caller who may see products, and the
// event that tells every window to re-read stock.
#include <string>

#include "app/auth/auth_context.h"
#include "db/auth/session_check.h"

namespace kr::app {

// The caller of a stock command, refused with `refusal` unless it may see
// products (a manager always may). The session check's refusals come first.
auth::SessionUser require_stock_right(AuthCall& call, const std::string& token, const char* refusal);

// Sends "inventory-update" with a null payload. Windows re-read stock on
// their own as well, so a lost event is not the write's failure.
void emit_inventory_update(App& app);

}  // namespace kr::app
