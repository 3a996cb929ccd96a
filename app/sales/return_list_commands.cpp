/*
 * Answers two read commands, one with the customer returns and one with the customer exchanges.
 * Each body resolves the session token to a user, checks that user's right and then reads through
 * the database of the same AuthCall, so a refused caller causes no document read. The table rows
 * at the end tie each body to its reply writer and its arguments.
 */
#include "app/sales/return_list_commands.h"

#include "app/auth/auth_context.h"
#include "app/sales/sale_args.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/sales/customer_return_json.h"
#include "db/sales/customer_exchange_reads.h"
#include "db/sales/customer_return_reads.h"
#include "db/util/coded_text.h"

namespace kr::app {
namespace {

inline constexpr Reply<std::vector<sales::CustomerReturn>> reply_returns{
    "reply_returns", &write_record_reply<std::vector<sales::CustomerReturn>>};

std::vector<sales::CustomerReturn> returns_list(App& app, const std::string& token) {
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewSalesHistory))
    fail(coded_error("permission.return-documents"));
  return sales::customer_returns_read(call.db());
}

std::vector<sales::CustomerExchange> exchanges_list(App& app, const std::string& token) {
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  // Exchanges open with the same right as returns; the separate refusal code tells the caller
  // which list was denied.
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewSalesHistory))
    fail(coded_error("permission.exchange-documents"));
  return sales::customer_exchanges_read(call.db());
}

inline constexpr Reply<std::vector<sales::CustomerExchange>> reply_exchanges{
    "reply_exchanges", &write_record_reply<std::vector<sales::CustomerExchange>>};

}  // namespace

void add_return_list_commands(CommandTable& t) {
  // The argument kinds follow the body's parameters in order: arg::app fills App&, then authToken
  // fills token.
  t.add("customer_returns_list", "sales", Mode::Async, reply_returns, returns_list, arg::app,
        arg::Text{"authToken"});
  t.add("customer_exchanges_list", "sales", Mode::Async, reply_exchanges, exchanges_list, arg::app,
        arg::Text{"authToken"});
}

}  // namespace kr::app
