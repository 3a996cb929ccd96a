/*
 * Puts an existing sale on a customer's account: admit the caller, post the change, then record a
 * domain event. The AuthCall opened first serves all three stages.
 */
#include "app/sales/sale_on_account_command.h"

#include "app/auth/auth_context.h"
#include "app/sales/sale_args.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/sales/sale_on_account.h"
#include "db/util/coded_text.h"

namespace kr::app {
namespace {

sales::Sale put_on_account(App& app, const std::string& sale_id, const std::string& customer_id, double received,
                           bool override_limit, const std::string& token) {
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kProcessRefund))
    fail(coded_error("permission.sale-payment"));
  // Left empty, it posts without an override. A caller who holds the override right but did not
  // ask for it is therefore treated like anyone else.
  std::optional<contacts::CreditAuthoriser> authoriser;
  if (override_limit) {
    if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kOverrideCreditLimit))
      fail(coded_error("credit.override-denied"));
    authoriser = contacts::CreditAuthoriser{caller.id, caller.name};
  }
  sales::Sale sale;
  // The sale is declared outside so that it outlives the try, which covers the post alone:
  // permission refusals above keep their codes and do not pass through refusal_normalize.
  try {
    sale = sales::sale_on_account_post(call.db(), {sale_id, customer_id, caller.id, caller.name, received}, authoriser);
  } catch (const Error& e) {
    // The day guard's own text becomes the refusal "day.closed".
    fail(refusal_normalize(e.what()));
  }
  // Reached once the post has returned, so a refused post records no event.
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kSalePutOnAccount, sale.id, caller.id});
  return sale;
}

}  // namespace

void add_sale_on_account_command(CommandTable& t) {
  t.add("sales_put_on_account", "sales", Mode::Sync, reply_sale, put_on_account, arg::app, arg::Text{"saleId"},
        arg::Text{"customerId"}, arg::F64{"received"}, arg::Bool{"creditLimitOverride"}, arg::Text{"authToken"});
}

}  // namespace kr::app
