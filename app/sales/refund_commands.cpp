/*
 * Gives the whole-sale refund and the chosen-lines refund one common path. Each row's lambda
 * passes refund a small post function; refund checks the caller, binds the register, builds the
 * request, runs that function and records the events. The rows thus differ only in the write they
 * call, and a rule added to refund holds for both.
 */
#include "app/sales/refund_commands.h"

#include "app/auth/auth_context.h"
#include "app/sales/sale_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/sales/customer_return_json.h"
#include "db/sales/sale_refund.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"

namespace kr::app {
namespace {

inline constexpr Reply<sales::RefundReply> reply_refund{"reply_refund", &write_record_reply<sales::RefundReply>};

// Post is called once with the database and the request, and its result must be assignable to
// RefundOutcome. The checks come before it, so a post function needs none of its own for rights or
// register.
template <class Post>
sales::RefundReply refund(App& app, const std::string& window, const std::string& sale_id, const std::string& reason,
                          const std::string& token, const std::optional<std::string>& attempt_id, Post&& post) {
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kProcessRefund))
    fail(coded_error("permission.refunds"));
  const std::string register_id = tills::require_bound_register(app, window);
  // Filled by position, and nearly all fields are texts: the order here must follow
  // RefundRequest's declaration, or a value would slip into the wrong field without a compile
  // error.
  const sales::RefundRequest req{sale_id,     register_id, now_timestamp_text(), caller.id,
                                 caller.name, reason,      attempt_id};
  sales::RefundOutcome out;
  try {
    // Only Error is caught and reworded; an exception of another type passes through as it is.
    out = post(call.db(), req);
  } catch (const Error& e) {
    // The day guard's own text becomes the refusal "day.closed".
    fail(refusal_normalize(e.what()));
  }
  // Committed: from here on nothing may turn the refund into a failure.
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kSaleRefunded, out.sale.id, caller.id});
  // Both events name the sale from the outcome, so they must be recorded before the next line
  // moves it away.
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kStockChanged, out.sale.id, caller.id});
  return {std::move(out.sale), std::move(out.document)};
}

}  // namespace

void add_refund_commands(CommandTable& t) {
  t.add("sales_refund", "sales", Mode::Sync, reply_refund,
        [](App& app, const std::string& window, const std::string& sale_id, const std::string& reason,
           const std::string& token, const std::optional<std::string>& attempt_id) {
          return refund(app, window, sale_id, reason, token, attempt_id,
                        [](db::DbState& db, const sales::RefundRequest& r) { return sales::sale_refund_post(db, r); });
        },
        arg::app, arg::window, arg::Text{"saleId"}, arg::Text{"reason"}, arg::Text{"authToken"},
        arg::OptText{"attemptId"});
  // Same reply and path as the whole refund, with the list of lines added.
  t.add("sales_refund_items", "sales", Mode::Sync, reply_refund,
        [](App& app, const std::string& window, const std::string& sale_id, const std::vector<std::string>& item_ids,
           const std::string& reason, const std::string& token, const std::optional<std::string>& attempt_id) {
          return refund(app, window, sale_id, reason, token, attempt_id,
                        [&](db::DbState& db, const sales::RefundRequest& r) {
                          // The lines are not part of RefundRequest, so they travel through the
                          // capture. It holds a reference, which is valid because refund runs the
                          // function before it returns; a post kept for later would need a copy.
                          return sales::sale_refund_items_post(db, r, item_ids);
                        });
        },
        arg::app, arg::window, arg::Text{"saleId"}, arg::TextList{"itemIds"}, arg::Text{"reason"},
        arg::Text{"authToken"}, arg::OptText{"attemptId"});
}

}  // namespace kr::app
