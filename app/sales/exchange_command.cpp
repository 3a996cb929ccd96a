/*
 * Takes goods back and sells replacements in one command. The row's lambda packs the window's
 * arguments into a request; exchange then checks the caller's rights, fills in the register, time
 * and operator itself, and hands the request to sale_exchange_post. Only after the post has
 * returned are the two events recorded and the reply built, so a refused exchange announces
 * nothing.
 */
#include "app/sales/exchange_command.h"

#include "app/auth/auth_context.h"
#include "app/sales/sale_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/sales/customer_return_json.h"
#include "db/sales/sale_exchange.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"

namespace kr::app {
namespace {

inline constexpr Reply<sales::ExchangeReply> reply_exchange{"reply_exchange",
                                                            &write_record_reply<sales::ExchangeReply>};

// Takes the request by value because it completes it: the lambda leaves registerId, timestamp,
// operatorId and operatorName unset, and they are filled here from the core's own sources.
sales::ExchangeReply exchange(App& app, const std::string& window, sales::ExchangeRequest req, const std::string& token) {
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kProcessRefund))
    fail(coded_error("permission.exchanges"));
  // The second right is asked only when the flag is set: with it false, the refund right alone is
  // enough.
  if (req.creditLimitOverride &&
      !auth::has_permission(caller.role, caller.permissions, auth::perm::kOverrideCreditLimit))
    fail(coded_error("credit.override-denied"));
  req.registerId = tills::require_bound_register(app, window);
  // A resend gets a new time, so the attempt id is what ties two tries together.
  req.timestamp = now_timestamp_text();
  req.operatorId = caller.id;
  req.operatorName = caller.name;
  // Declared outside the try because the events and the reply need it after the block.
  sales::ExchangeOutcome out;
  try {
    out = sales::sale_exchange_post(call.db(), req);
  } catch (const Error& e) {
    // The day guard's own text becomes the refusal "day.closed".
    fail(refusal_normalize(e.what()));
  }
  // Committed (or replayed): the events name the attempt id as sent.
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kSaleExchanged, req.attemptId, caller.id});
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kStockChanged, req.attemptId, caller.id});
  // The two parts are moved out, so nothing may read them from the outcome after this.
  return {std::move(out.sourceSale), std::move(out.exchange)};
}

}  // namespace

void add_exchange_command(CommandTable& t) {
  // The two Bool descriptors are neighbours of one type: swapped, they would still compile, and
  // confirming a lack of stock would then ask for the credit limit right.
  t.add("sales_exchange", "sales", Mode::Sync, reply_exchange,
        [](App& app, const std::string& window, const std::string& attempt_id, const std::string& source_sale_id,
           const std::vector<std::string>& returned, const std::vector<sales::ExchangeReplacementDraft>& replacements,
           const std::string& reason, bool credit_limit_override, bool confirmed_no_stock, const std::string& token) {
          sales::ExchangeRequest req;
          req.attemptId = attempt_id;
          req.sourceSaleId = source_sale_id;
          req.returnedItemIds = returned;
          req.replacements = replacements;
          req.reason = reason;
          req.creditLimitOverride = credit_limit_override;
          req.confirmedNoStock = confirmed_no_stock;
          return exchange(app, window, std::move(req), token);
        },
        arg::app, arg::window, arg::Text{"attemptId"}, arg::Text{"sourceSaleId"}, arg::TextList{"returnedItemIds"},
        arg::replacements, arg::Text{"reason"}, arg::Bool{"creditLimitOverride"}, arg::Bool{"confirmedNoStock"},
        arg::Text{"authToken"});
}

}  // namespace kr::app
