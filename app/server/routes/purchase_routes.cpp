// Purchasing over the LAN: read and post purchase receipts, and the phone's
// side of buying (reorder suggestions, drafts sent once, what became of
// them).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/server/body_reader.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_steps.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/purchase_orders/phone_purchase_draft.h"
#include "db/purchase_orders/reorder_suggestions.h"
#include "db/purchases/purchase_balances.h"
#include "db/purchases/purchase_list_records.h"
#include "db/purchases/purchase_post.h"
#include "db/purchases/purchase_reads.h"
#include "db/purchases/purchase_records.h"
#include "db/sales/phone_intake.h"
#include "db/util/utf8.h"

namespace kr::app::server {

// Body of POST /purchases. Only items and total are declared without a default in the spec below,
// so a client may leave out the rest. The actor has no field here: purchase_create takes it from
// the signed-in identity.
struct RestPurchasePayload {
  std::optional<std::int64_t> expected_cursor;
  purchases::InvoiceTerms terms;  // absent: the default terms; null is refused
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::vector<purchases::PurchaseLinePayload> items;
  double total = 0;
  std::optional<std::string> note;
  std::optional<std::string> document_date;
  std::optional<double> discount;
  std::optional<double> amount_paid;
};

// The lines stay raw JSON in items, so reading the body does not check their shape;
// purchase_draft_check gets them with the rest of the draft.
struct SyncPurchaseDraftPayload {
  std::string id;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::optional<std::string> document_date;
  std::optional<std::string> note;
  std::optional<double> discount;
  std::optional<double> amount_paid;
  nlohmann::json items;
};

struct StatusRequest {
  std::vector<std::string> ids;
};

// RestPurchaseItem: the posting's own line, under snake_case keys.
template <>
const RecordSpec<purchases::PurchaseLinePayload>& record_spec<purchases::PurchaseLinePayload>() {
  using R = purchases::PurchaseLinePayload;
  static const RecordSpec<R> spec{
      "RestPurchaseItem",
      {field("product_id", &R::product_id), field("quantity", &R::quantity), field("unit_cost", &R::unit_cost),
       field_or_default("cases", &R::cases),
       field_or_default("units_per_case", &R::units_per_case), field_or_default("loose_units", &R::loose_units),
       field_or_default("expiry_date", &R::expiry_date), field_or_default("sale_price", &R::sale_price)}};
  return spec;
}

// The line spec stands above this one because an explicit specialization must be declared before
// any use that would instantiate it.
template <>
const RecordSpec<RestPurchasePayload>& record_spec<RestPurchasePayload>() {
  using R = RestPurchasePayload;
  static const RecordSpec<R> spec{
      "RestPurchasePayload",
      {field_or_default("expected_cursor", &R::expected_cursor), core_field_or_default("terms", &R::terms),
       field_or_default("supplier_id", &R::supplier_id), field_or_default("supplier_name", &R::supplier_name),
       field("items", &R::items), field("total", &R::total), field_or_default("note", &R::note),
       field_or_default("document_date", &R::document_date), field_or_default("discount", &R::discount),
       field_or_default("amount_paid", &R::amount_paid)}};
  return spec;
}

template <>
const RecordSpec<SyncPurchaseDraftPayload>& record_spec<SyncPurchaseDraftPayload>() {
  using R = SyncPurchaseDraftPayload;
  static const RecordSpec<R> spec{
      "SyncPurchaseDraftPayload",
      {field("id", &R::id), field_or_default("supplier_id", &R::supplier_id),
       field_or_default("supplier_name", &R::supplier_name), field_or_default("document_date", &R::document_date),
       field_or_default("note", &R::note), field_or_default("discount", &R::discount),
       field_or_default("amount_paid", &R::amount_paid), field("items", &R::items)}};
  return spec;
}

template <>
const RecordSpec<StatusRequest>& record_spec<StatusRequest>() {
  static const RecordSpec<StatusRequest> spec{"StatusRequest", {field_or_default("ids", &StatusRequest::ids)}};
  return spec;
}

namespace {

// Bounds the work of one status request: draft_status_lookup runs two queries per id, so 200 ids
// cost up to 400.
constexpr std::size_t kMaxStatusIds = 200;

// The handle lan_db returns is a temporary that lives until the whole load has run, so the
// database stays held while the receipts are read.
LanResponse purchases_list(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewPurchases);
  return json_reply(
      purchases::write_purchases(answering(500, [&] { return purchases::load_purchase_receipts(*lan_db(state)); })));
}

// Nothing is written until purchase_post: the body, the right, the cursor and the register are
// dealt with first, and a refusal at any of them ends the request with no purchase and no event.
LanResponse purchase_create(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<RestPurchasePayload>(req);
  purchases::PurchasePostInput in;
  in.terms = body.terms;
  in.lines = body.items;
  const AuthContext& who = require_flag(req, auth::perm::kViewPurchases);
  body_cursor_check(state, req, body.expected_cursor);
  // The shared pointer must outlive every use of the plain reference below it, since the window
  // may switch databases during the request.
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  // Cash paid at reception leaves this PC's drawer, whatever register the
  // client named, as at the PC's own purchase screen.
  if (in.terms.payment_method == "cash")
    in.terms.register_id = answering(400, [&] { return tills::require_bound_register(*state.app, "main"); });
  in.supplier_id = body.supplier_id;
  in.supplier_name = body.supplier_name;
  in.total = body.total;
  in.note = body.note;
  in.document_date = body.document_date;
  in.discount = body.discount.value_or(0);
  in.amount_paid = body.amount_paid.value_or(0);
  in.actor_id = who.user_id;
  in.actor_name = who.user_name;
  // Posting needs the purchases right alone; setting catalogue prices needs the products right
  // too. The posting gets the answer as a flag, and its refusal is recognised below by its text.
  in.may_set_prices = auth::has_permission(who.role, who.permissions, auth::perm::kViewProducts);
  // Written out instead of using answering, because one particular error needs 403 while the
  // others go through refuse_error. The lambda lets posted be initialised from the result, as
  // neither refusal returns.
  purchases::PurchasePostResult posted = [&] {
    try {
      return purchases::purchase_post(db, std::move(in));
    } catch (const Error& e) {
      // A price only the catalogue may set is a right this caller lacks.
      if (e.text() == purchases::kCataloguePriceRefused)
        refuse(403, "Permission denied: " + std::string(auth::perm::kViewProducts));
      refuse_error(e, 400);
    }
  }();
  announce_stock_change(state);
  // Both events carry the receipt's id, so a reader of the stock event finds a purchase there, not
  // a product.
  db::record_domain_event_after_commit(db, {db::event_kind::kPurchaseCreated, posted.purchase.id, who.user_id},
                                       db::kLanEventFailure);
  db::record_domain_event_after_commit(db, {db::event_kind::kStockChanged, posted.purchase.id, who.user_id},
                                       db::kLanEventFailure);
  return json_reply(json::to_json_text(posted.purchase));
}

LanResponse reorder_suggestions(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewPurchases);
  return json_reply(purchase_orders::write_reorder_suggestions(
      answering(500, [&] { return purchase_orders::reorder_suggestions_compute(*lan_db(state)); })));
}

// Takes a phone's draft so that sending it again is harmless: an id already held is answered
// "already", a new one is checked, stored and answered "posted". A resend of "b1 " is trimmed to
// "b1" and meets the first.
LanResponse draft_intake(const LanServerState& state, LanRequest& req) {
  auto body = read_json_body<SyncPurchaseDraftPayload>(req);
  purchase_orders::PurchaseDraft draft;
  // draft_status trims its ids the same way, so both routes look up the same key. An empty id
  // skips the lookup below and goes on to purchase_draft_check.
  draft.id = std::string(trim_unicode_white_space(body.id));
  // A bon this PC holds is answered before the right: its sender may hold it
  // no more (a new code or new rights end a sign-in on the phone), and
  // refused, the phone would ask for it to be entered again by hand.
  if (!draft.id.empty() &&
      answering(500, [&] { return purchase_orders::phone_purchase_draft_held(*lan_db(state), draft.id); }))
    return json_reply(R"({"received":"already"})");
  const AuthContext& who = require_flag(req, auth::perm::kViewPurchases);
  draft.user_id = who.user_id;
  draft.document_date = body.document_date.value_or("");
  draft.supplier_id = body.supplier_id;
  draft.supplier_name = body.supplier_name;
  draft.note = body.note;
  draft.items = std::move(body.items);
  draft.discount = body.discount.value_or(0);
  draft.amount_paid = body.amount_paid.value_or(0);
  // A draft that fails this check gets 400 before anything is stored; a refusal by the store
  // itself gets 409 below.
  answering(400, [&] { purchase_orders::purchase_draft_check(draft); });
  // Copied now because the draft is moved into the sync, and the event still needs its id.
  const std::string id = draft.id;
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  purchase_orders::DraftIntake outcome;
  try {
    outcome = purchase_orders::phone_purchase_draft_sync(db, std::move(draft));
  } catch (const Error& e) {
    // The code comes before the text so that a client can tell refusals apart: code X with text Y
    // is sent as "sync:X: Y". Each kr::Error from the sync takes this form and status, without the
    // sorting refuse_error does.
    refuse(409, "sync:" + sales::refusal_code_for(e.what()) + ": " + e.what());
  }
  // The same draft may have been stored between the first lookup and the sync, as when two sends
  // overlap. It gets the same answer as the early path, and no second event is recorded.
  if (outcome == purchase_orders::DraftIntake::Already) return json_reply(R"({"received":"already"})");
  db::record_domain_event_after_commit(db, {db::event_kind::kDraftSaved, id, who.user_id}, db::kLanEventFailure);
  return json_reply(R"({"received":"posted"})");
}

// An id can be in both members, or in neither; draft_status decides which one counts.
struct DraftStates {
  std::set<std::string> active;
  std::map<std::string, std::string> received;  // id -> the receipt's created_at
};

DraftStates draft_status_lookup(db::DbState& db, const std::vector<std::string>& ids) {
  return db.run([&](db::Connection& c) {
    DraftStates out;
    const std::string active_sql =
        c.render("SELECT COUNT(*) FROM purchase_drafts WHERE id = {p1} AND archived_at IS NULL");
    // A receipt is tied to its draft through the posting request: request_id is matched against
    // the draft's id, and purchase_id leads to the receipt.
    const std::string received_sql = c.render(
        "SELECT r.created_at FROM purchase_post_requests q JOIN purchase_receipts r ON r.id = q.purchase_id "
        "WHERE q.request_id = {p1}");
    for (const std::string& id : ids) {
      if (c.one(active_sql, {id}, [](const db::Row& r) { return r.i64(0); }) > 0) out.active.insert(id);
      if (auto at = c.optional(received_sql, {id}, [](const db::Row& r) { return r.text(0); }))
        out.received[id] = *at;
    }
    return out;
  });
}

// Answers one object per non-blank id, in the order asked, repeats included. For [" a ", "", "b"],
// with a received and b archived, the reply lists a as "received" with its receivedAt, then b as
// "removed".
LanResponse draft_status(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<StatusRequest>(req);
  require_flag(req, auth::perm::kViewPurchases);
  // Counted before blanks are dropped, so 201 entries are refused even if some are empty.
  if (body.ids.size() > kMaxStatusIds) refuse(400, "Too many bons at once");
  std::vector<std::string> ids;
  for (const std::string& raw : body.ids) {
    std::string id(trim_unicode_white_space(raw));
    if (!id.empty()) ids.push_back(std::move(id));
  }
  const DraftStates states = answering(500, [&] { return draft_status_lookup(*lan_db(state), ids); });
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const std::string& id : ids) {
    nlohmann::ordered_json one{{"id", id}};
    // Tested before the active set, so a draft that has its receipt reads as received even while
    // its own row is not archived.
    if (auto it = states.received.find(id); it != states.received.end()) {
      one["state"] = "received";
      one["receivedAt"] = it->second;
    } else {
      // "removed" covers an archived draft and also an id this database has no draft for.
      one["state"] = states.active.contains(id) ? "waiting" : "removed";
    }
    out.push_back(std::move(one));
  }
  return json_reply(write_json(out));
}

}  // namespace

// The group does not carry the purchases right: each handler calls require_flag itself, and a
// route added here has to do the same.
void register_purchase_routes(Router& r) {
  r.get("/purchases", Group::Protected, purchases_list);
  r.post("/purchases", Group::Protected, purchase_create);
  r.get("/sync/reorder-suggestions", Group::Protected, reorder_suggestions);
  r.post("/sync/purchase-drafts", Group::Protected, draft_intake);
  r.post("/sync/purchase-drafts/status", Group::Protected, draft_status);
}

}  // namespace kr::app::server
