#include "app/sales/register_checkout.h"

#include <algorithm>
#include <cmath>

#include "app/auth/auth_context.h"
#include "app/sales/sale_events.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/cash/business_day.h"
#include "db/cash/cash_movements.h"
#include "db/cash/work_session_store.h"
#include "db/sales/register_session_fast.h"
#include "db/error.h"
#include "db/json/record.h"
#include "db/pos_options/pos_options.h"
#include "db/sales/cart_json.h"
#include "db/sales/checkout_deposit.h"
#include "db/sales/checkout_price_check.h"
#include "db/sales/money.h"
#include "db/sales/refund_reason.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_store.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {
namespace {

bool blank(const std::optional<std::string>& s) {
  return !s || s->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}
std::string trim(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

sales::Sale sale_of_draft(const sales::SaleDraft& d) {
  sales::Sale s;
  s.id = d.id ? trim(*d.id) : std::string();
  s.items = d.items;
  s.paymentMethod = d.paymentMethod;
  s.cashierName = d.cashierName;
  s.cashierId = d.cashierId;
  s.discountType = d.discountType;
  s.clientId = d.clientId;
  s.refundedItems = d.refundedItems;
  s.subtotal = d.subtotal;
  s.discount = d.discount;
  s.total = d.total;
  s.clientNumber = d.clientNumber;
  s.fullyRefunded = d.fullyRefunded;
  return s;
}

registers::RegisterSessionState till_state_of(sales::RegisterSessionState s, const std::string& register_id) {
  s.registerId = register_id;
  s.updatedAt = now_timestamp_text();
  return s;
}

// A direct return: a line or the total below 0.
std::optional<std::string> direct_refund_check(const sales::Sale& sale, const auth::SessionUser& caller,
                                               const std::optional<std::string>& reason) {
  const bool refund = sale.total < 0 || std::any_of(sale.items.begin(), sale.items.end(),
                                                    [](const sales::SaleItem& it) { return it.quantity < 0; });
  if (!refund) return std::nullopt;
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kProcessRefund))
    fail(coded_error("permission.refunds"));
  if (!reason) return std::nullopt;
  return sales::check_refund_reason(*reason);
}

sales::PricingRights pricing_rights_of(const auth::SessionUser& u) {
  return {auth::has_permission(u.role, u.permissions, auth::perm::kUsePrixLibre),
          auth::has_permission(u.role, u.permissions, auth::perm::kApplyDiscount),
          auth::has_permission(u.role, u.permissions, auth::perm::kApplyGift)};
}

template <class F>
auto normalized(F&& fn) {
  try {
    return fn();
  } catch (const Error& e) {
    fail(refusal_normalize(e.what()));
  }
}

}  // namespace

sales::Sale finalize_register_checkout(App& app, const std::string& window,
                                       const sales::FinalizeRegisterCheckoutPayload& payload) {
  sales::Sale sale = sale_of_draft(payload.sale);
  // A NaN total compares as "unchanged" with anything: refused before any lock.
  sales::require_finite_amounts(sale);
  // The till state saved with the sale becomes the register's held carts:
  // the bounds a till state saved on its own keeps to.
  sales::require_session_bounds(payload.session);
  sales::check_checkout_deposit(sale, payload.deposit);
  AuthCall call(app);
  db::DbState& db = call.db();
  const auth::SessionUser caller = auth::require_session_user(call.state(), payload.authToken);
  // Money paid back over the counter needs the refund right and, when given,
  // a reason that passes the refund rule; checked before anything is read.
  const std::optional<std::string> refund_reason = direct_refund_check(sale, caller, payload.refundReason);
  std::optional<contacts::CreditAuthoriser> authoriser;
  if (payload.creditLimitOverride) {
    if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kOverrideCreditLimit))
      fail(coded_error("credit.override-denied"));
    authoriser = contacts::CreditAuthoriser{caller.id, caller.name};
  }
  const std::string register_id = tills::require_bound_register(app, window);
  // Sent again after a lost reply: the sale recorded then answers, even when
  // its day has closed or its drawer been counted since.
  {
    sales::Sale sent = sale;
    sent.cashierId = caller.id;
    sent.stampDuty = 0;
    if (payload.sale.cashierId == caller.id)
      if (auto stored = sales::recorded_sale_of(db, sent, register_id, payload.deposit.value_or(0))) {
        emit_inventory_update(app);
        record_sale_events(db, stored->id, stored->cashierId);
        return std::move(*stored);
      }
  }
  const std::optional<std::string> date = payload.businessDate ? payload.businessDate : payload.sale.businessDate;
  if (blank(date)) fail(coded_error("checkout.no-business-date"));
  const auto shift = db.run([&](db::Connection& c) { return cash::open_shift_lookup(c, register_id); });
  // A window whose clock is off sells into no other day than the register's
  // current one; then that day must be open.
  const std::string current_day =
      cash::register_current_day(shift ? std::optional(shift->business_date) : std::nullopt);
  if (*date != current_day) cash::refuse_business_date(current_day);
  if (!shift) fail(coded_error("day.required"));
  std::optional<std::string> session_id = payload.sessionId ? payload.sessionId : payload.sale.sessionId;
  if (blank(session_id)) fail(coded_error("session.required"));
  const auto session = cash::load_work_session(db, *session_id);
  // Only the signed-in cashier posts into their own drawer.
  if (!session || session->status != "active" || session->registerId != register_id ||
      (!session->businessDate.empty() && session->businessDate != *date) ||
      session->userId != payload.sale.cashierId || payload.sale.cashierId != caller.id)
    fail(coded_error("session.not-yours"));
  if (sale.id.empty()) fail(coded_error("checkout.missing-attempt-id"));
  sale.timestamp = now_timestamp_text();
  sale.registerId = register_id;
  sale.businessDate = *date;
  sale.sessionId = session->id;
  sale.shiftId = shift->id;
  sale.cashierName = caller.name;
  sale.stampDuty = 0;
  sales::checkout_price_check(sale);
  const pos::PosOptions options = pos::pos_options_read(db);
  if (options.enable_stamp_duty && sale.paymentMethod == "cash") {
    const double duty = sales::stamp_duty(sale.total);
    sale.stampDuty = duty;
    sale.total += duty;
  }
  std::optional<cash::CashMovement> movement = cash::sale_cash_movement(sale, now_timestamp_text());
  if (movement) movement->sourceId = sale.id;
  if (movement && refund_reason && movement->type == "return")
    movement->note =
        coded_note_text("direct-refund", {{"client", sale.clientNumber}, {"reason", *refund_reason}});
  sales::CheckoutExtras extras{till_state_of(payload.session, register_id), authoriser, payload.sourceDocumentId,
                               payload.confirmedNoStock, payload.deposit.value_or(0), options,
                               pricing_rights_of(caller)};
  normalized([&] { return sales::checkout_post(db, sale, movement, extras); });
  emit_inventory_update(app);
  record_sale_events(db, sale.id, sale.cashierId);
  return sale;
}

sales::Sale create_quick_sale(App& app, const std::string& window, sales::Sale sale, const std::string& token) {
  sales::require_finite_amounts(sale);
  AuthCall call(app);
  const auth::SessionUser caller = auth::require_session_user(call.state(), token);
  const std::string register_id = tills::require_bound_register(app, window);
  direct_refund_check(sale, caller, std::nullopt);
  // The seller is the session's account, whatever the sale says.
  sale.cashierId = caller.id;
  sale.cashierName = caller.name;
  sale.registerId = register_id;
  // Sent again after a lost reply: the sale recorded then answers, even when
  // its day has closed or its drawer been counted since.
  {
    sales::Sale sent = sale;
    sent.stampDuty = 0;
    if (auto stored = sales::recorded_sale_of(call.db(), sent, register_id, 0)) {
      emit_inventory_update(app);
      record_sale_events(call.db(), stored->id, stored->cashierId);
      return std::move(*stored);
    }
  }
  // A sale sent without its day takes the register's current one and is then
  // bound by it like a dated one: leaving the date out never lets a window
  // whose clock is off place a sale in another day.
  if (blank(sale.businessDate))
    sale.businessDate = cash::register_day(call.db(), register_id);
  else
    cash::require_register_day(call.db(), register_id, *sale.businessDate);
  // Its shift is the register's open one and its drawer the caller's own: a
  // shift or another cashier's session sent by the window would count the
  // sale in a Z or a drawer it never reached.
  const auto shift = call.db().run([&](db::Connection& c) { return cash::open_shift_lookup(c, register_id); });
  sale.shiftId = shift ? std::optional<std::string>(shift->id) : std::nullopt;
  if (!blank(sale.sessionId)) {
    const auto session = cash::load_work_session(call.db(), *sale.sessionId);
    if (!session || session->status != "active" || session->registerId != register_id ||
        (!session->businessDate.empty() && session->businessDate != *sale.businessDate) ||
        session->userId != caller.id)
      fail(coded_error("session.not-yours"));
  }
  if (trim(sale.id).empty()) sale.id = sales::new_sale_id();
  // The sale's time is the core's, as its day is: the ledger and the VAT
  // register date a sale by its time, the reports and periods by its day, and
  // a window whose clock is off would set the two apart.
  sale.timestamp = now_timestamp_text();
  // Its total is its lines' (checked below), so it carries no stamp duty: a
  // duty sent beside it would make the refunds share out the total less
  // that duty, more or less than the sale was paid.
  sale.stampDuty = 0;
  sales::checkout_price_check(sale);
  // Its cash is a drawer movement, as a checkout's: the session's expected
  // cash counted it while the drawer's figures and the day's closure did
  // not, and the closure then booked it again as a surplus.
  std::optional<cash::CashMovement> movement = cash::sale_cash_movement(sale, now_timestamp_text());
  if (movement) movement->sourceId = sale.id;
  normalized([&] { return sales::sale_post(call.db(), sale, movement, false, pricing_rights_of(caller)); });
  emit_inventory_update(app);
  record_sale_events(call.db(), sale.id, sale.cashierId);
  return sale;
}

}  // namespace kr::app
