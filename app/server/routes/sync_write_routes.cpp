// What a phone hands over after the fact: POST /sync/sales, /sync/refunds and
// /sync/customer-payments. Each is safe to send again after a lost reply: the
// intake recognises what it already booked and answers "already".
#include <algorithm>

#include "app/server/body_reader.h"
#include "app/server/routes/phone_sync_guard.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "app/server/routes/route_steps.h"
#include "db/auth/permissions.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/sales/phone_intake.h"
#include "db/sales/phone_refund.h"
#include "db/sales/sale.h"
#include "db/util/ids.h"

namespace kr::app::server {

struct SyncSalePayload {
  sales::Sale sale;
  // The person who sent it let it pass the customer's credit limit on the
  // phone ("Dépasser le plafond"); the shop checks that right again.
  bool credit_limit_override = false;
  // The shop's quote, order or repair ticket the phone sold from its copy.
  std::optional<std::string> source_document_id;
};
struct SyncRefundPayload {
  std::string sale_id;
  std::vector<std::string> item_ids;
  std::string reason;
  // The phone's own id for the refund; older phones send none.
  std::optional<std::string> attempt_id;
};
struct SyncCustomerPaymentPayload {
  std::string movement_id;
  std::string contact_id;
  double amount = 0;
};

// A sale line as a phone writes it; the leading five and the trailing seven
// values may be left off the array form.
template <>
const RecordSpec<sales::SaleItem>& record_spec<sales::SaleItem>() {
  using I = sales::SaleItem;
  static const RecordSpec<I> spec{"SaleItem",
                                  {field_or_default("stockTracked", &I::stockTracked),
                                   field_or_default("serviceCost", &I::serviceCost),
                                   field_or_default("serials", &I::serials),
                                   field_or_default("warrantyUntil", &I::warrantyUntil),
                                   field_or_default("packCount", &I::packCount),
                                   field("id", &I::id),
                                   field("name", &I::name),
                                   field("quantity", &I::quantity),
                                   field("price", &I::price),
                                   field_or_default("cost", &I::cost),
                                   field_or_default("vatRate", &I::vatRate),
                                   field("barcode", &I::barcode),
                                   field_or_default("priceListId", &I::priceListId),
                                   field_or_default("priceListName", &I::priceListName),
                                   field_or_default("promotionCampaignId", &I::promotionCampaignId),
                                   field_or_default("promotionCampaignName", &I::promotionCampaignName),
                                   field_or_default("promotionRuleId", &I::promotionRuleId),
                                   field_or_default("promotionRuleName", &I::promotionRuleName),
                                   field_or_default("promotionSavings", &I::promotionSavings)}};
  return spec;
}

template <>
const RecordSpec<sales::Sale>& record_spec<sales::Sale>() {
  using S = sales::Sale;
  static const RecordSpec<S> spec{"Sale",
                                  {field("id", &S::id),
                                   field("timestamp", &S::timestamp),
                                   field_or_default("registerId", &S::registerId, {"register_id"}),
                                   field_or_default("businessDate", &S::businessDate, {"business_date"}),
                                   field_or_default("sessionId", &S::sessionId, {"session_id"}),
                                   field_or_default("shiftId", &S::shiftId, {"shift_id"}),
                                   field("items", &S::items),
                                   field("subtotal", &S::subtotal),
                                   field("discount", &S::discount),
                                   field("discountType", &S::discountType),
                                   field("total", &S::total),
                                   field_or_default("stampDuty", &S::stampDuty),
                                   field("paymentMethod", &S::paymentMethod),
                                   field("clientNumber", &S::clientNumber),
                                   field("cashierName", &S::cashierName),
                                   field("cashierId", &S::cashierId),
                                   field("clientId", &S::clientId),
                                   field("refundedItems", &S::refundedItems),
                                   field("fullyRefunded", &S::fullyRefunded)}};
  return spec;
}

template <>
const RecordSpec<SyncSalePayload>& record_spec<SyncSalePayload>() {
  static const RecordSpec<SyncSalePayload> spec{
      "SyncSalePayload",
      {field("sale", &SyncSalePayload::sale),
       field_or_default("credit_limit_override", &SyncSalePayload::credit_limit_override),
       field("source_document_id", &SyncSalePayload::source_document_id)}};
  return spec;
}

template <>
const RecordSpec<SyncRefundPayload>& record_spec<SyncRefundPayload>() {
  static const RecordSpec<SyncRefundPayload> spec{"SyncRefundPayload",
                                                  {field("sale_id", &SyncRefundPayload::sale_id),
                                                   field_or_default("item_ids", &SyncRefundPayload::item_ids),
                                                   field("reason", &SyncRefundPayload::reason),
                                                   field("attempt_id", &SyncRefundPayload::attempt_id)}};
  return spec;
}

template <>
const RecordSpec<SyncCustomerPaymentPayload>& record_spec<SyncCustomerPaymentPayload>() {
  static const RecordSpec<SyncCustomerPaymentPayload> spec{
      "SyncCustomerPaymentPayload",
      {field("movement_id", &SyncCustomerPaymentPayload::movement_id),
       field("contact_id", &SyncCustomerPaymentPayload::contact_id),
       field("amount", &SyncCustomerPaymentPayload::amount)}};
  return spec;
}

namespace {

LanResponse received(bool already) {
  return json_reply(already ? R"({"received":"already"})" : R"({"received":"posted"})");
}

void record(db::DbState& db, const db::DomainEventKind& kind, const std::string& entity, const std::string& actor) {
  db::record_domain_event_after_commit(db, {kind, entity, actor}, db::kLanEventFailure);
}

// Goods given back on the phone (a return without its receipt) need the
// refund right, and money paid back out of the drawer the cash-out right, as
// the phone's refunds and the till's own sales route need them.
void require_rights_to_give_back(const AuthContext& who, const sales::Sale& sale) {
  const bool gives_back =
      sale.total < 0 || std::ranges::any_of(sale.items, [](const sales::SaleItem& it) { return it.quantity < 0; });
  if (!gives_back) return;
  require_flag(who, auth::perm::kProcessRefund);
  if (sale.paymentMethod == "cash" && sale.total < 0) require_flag(who, auth::perm::kPerformCashOut);
}

// A write sent again after its reply was lost is answered from what is
// stored before the guard: the day it was booked on may have closed since,
// and the guard would refuse it or open a day for it.
template <class Read>
bool done_before(Read&& read) {
  try {
    return read();
  } catch (const Error& e) {
    sync_refusal(e.what());
  }
}

LanResponse sync_sale(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = identity(req);
  auto body = read_json_body<SyncSalePayload>(req);  // a bad body opens no day
  // The same sale already booked is answered first: its sender may hold the
  // right no more (a new code or new rights end a sign-in on the phone), and
  // refused, the phone would have it entered again by hand.
  if (done_before([&] { return sales::phone_sale_recorded(*lan_db(state), body.sale); })) return received(true);
  require_rights_to_give_back(who, body.sale);  // a refusal opens no day either
  const SyncWriteTarget target = phone_sync_guard(state, who);
  const auto db_held = lan_db(state);
  // A sale let past the limit on the phone passes it here only for a person
  // who holds that right on this shop, read afresh with the request's
  // identity; without the right it meets the limit as any sale does.
  const bool overridden = body.credit_limit_override && body.sale.paymentMethod == "credit";
  const bool allowed = overridden && auth::has_permission(who.role, who.permissions, auth::perm::kOverrideCreditLimit);
  std::optional<contacts::CreditAuthoriser> authoriser;
  if (allowed) authoriser = contacts::CreditAuthoriser{who.user_id, who.user_name};
  bool already = false;
  try {
    already = sales::intake_phone_sale(*db_held, body.sale, target.register_id, target.business_date, target.shift.id,
                                       authoriser, body.source_document_id);
  } catch (const Error& e) {
    if (overridden && !allowed && sales::refusal_code_for(e.what()) == "credit-limit")
      refuse(403, "Permission denied: " + std::string(auth::perm::kOverrideCreditLimit));
    sync_refusal(e.what());
  }
  if (already) return received(true);
  announce_stock_change(state);
  record(*db_held, db::event_kind::kSaleCreated, body.sale.id, who.user_id);
  record(*db_held, db::event_kind::kStockChanged, body.sale.id, who.user_id);
  return received(false);
}

LanResponse sync_refund(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<SyncRefundPayload>(req);
  const auto done = [&] {
    return done_before([&] {
      return sales::phone_refund_done(*lan_db(state), body.sale_id, body.item_ids, body.attempt_id).has_value();
    });
  };
  // A refund booked under the phone's own id is answered before the right,
  // as a sale sent again is: its sender may hold it no more. Without that id
  // the answer would tell anyone whether a sale was refunded.
  if (body.attempt_id && done()) return received(true);
  // The right first: a refused request opens no business day.
  const AuthContext& who = require_flag(req, auth::perm::kProcessRefund);
  if (!body.attempt_id && done()) return received(true);
  const SyncWriteTarget target = phone_sync_guard(state, who);
  const auto db_held = lan_db(state);
  sales::PhoneRefundResult out;
  try {
    out = sales::intake_phone_refund(*db_held, body.sale_id, body.item_ids, target.register_id, now_timestamp_text(),
                                     who.user_id, who.user_name, body.reason, body.attempt_id);
  } catch (const Error& e) {
    sync_refusal(e.what());
  }
  if (out.alreadyDone) return received(true);
  announce_stock_change(state);
  record(*db_held, db::event_kind::kSaleRefunded, body.sale_id, who.user_id);
  record(*db_held, db::event_kind::kStockChanged, body.sale_id, who.user_id);
  return received(false);
}

LanResponse sync_customer_payment(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = identity(req);
  const auto body = read_json_body<SyncCustomerPaymentPayload>(req);
  if (done_before([&] {
        return sales::customer_payment_recorded(*lan_db(state), body.movement_id, body.contact_id, body.amount);
      }))
    return received(true);
  // A payment the shop refuses opens no day either.
  try {
    sales::customer_payment_check(*lan_db(state), body.movement_id, body.contact_id, body.amount);
  } catch (const Error& e) {
    sync_refusal(e.what());
  }
  const SyncWriteTarget target = phone_sync_guard(state, who);
  const auto db_held = lan_db(state);
  bool already = false;
  try {
    already = sales::intake_customer_payment(*db_held, body.movement_id, body.contact_id, body.amount, who.user_id,
                                             who.user_name, target.register_id, target.business_date);
  } catch (const Error& e) {
    sync_refusal(e.what());
  }
  if (already) return received(true);
  record(*db_held, db::event_kind::kContactUpdated, body.contact_id, who.user_id);
  record(*db_held, db::event_kind::kCashCreated, body.movement_id, who.user_id);
  return received(false);
}

}  // namespace

void register_sync_write_routes(Router& r) {
  r.post("/sync/sales", Group::Protected, sync_sale);
  r.post("/sync/refunds", Group::Protected, sync_refund);
  r.post("/sync/customer-payments", Group::Protected, sync_customer_payment);
}

}  // namespace kr::app::server
