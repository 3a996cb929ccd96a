#pragma once
// What every stock command shares: the caller who may see products, and the
// event that tells every window to re-read stock (the sales' own).
#include <string>

#include "app/auth/auth_context.h"
#include "app/sales/sale_events.h"
#include "db/auth/session_check.h"

namespace kr::app {

// The caller of a stock command, refused with `refusal` unless it may see
// products (a manager always may). The session check's refusals come first.
auth::SessionUser require_stock_right(AuthCall& call, const std::string& token, const char* refusal);

}  // namespace kr::app
