// The stock routes for other tills and phones signed in as users: the
// movement journal, one adjustment, the cost layers and a layer's expiry.
#include <optional>
#include <string>

#include "app/server/body_reader.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_steps.h"
#include "db/auth/permissions.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/stock/batch_expiry.h"
#include "db/stock/inventory_batch.h"
#include "db/stock/stock_adjust.h"
#include "db/requests/write_requests.h"
#include "db/stock/stock_journal.h"

namespace kr::app::server {

// Body of POST /stock. The JSON keys are the snake_case names given in the spec below, which must
// follow any change to these members.
struct RestStockMovementPayload {
  std::optional<std::int64_t> expected_cursor;
  std::string product_id;
  std::string product_name;
  double delta = 0;
  std::string reason;
  std::string user_id;
  std::optional<std::string> note;
  std::optional<std::string> request_id;
};

// Body of the expiry route. Both members may be absent: without a cursor the stale check is
// skipped, and an empty expiry_date is handed to the core as it is.
struct RestBatchExpiryPayload {
  std::optional<std::int64_t> expected_cursor;
  std::optional<std::string> expiry_date;
};

// This specialisation must stand before the handler that reads the type, and outside the unnamed
// namespace, where the primary template could not be specialised.
template <>
const RecordSpec<RestStockMovementPayload>& record_spec<RestStockMovementPayload>() {
  using R = RestStockMovementPayload;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid; initialisation is thread-safe.
  static const RecordSpec<R> spec{
      "RestStockMovementPayload",
      {field("expected_cursor", &R::expected_cursor), field("product_id", &R::product_id),
       field("product_name", &R::product_name), field("delta", &R::delta), field("reason", &R::reason),
       field("user_id", &R::user_id), field_or_default("note", &R::note),
       field_or_default("request_id", &R::request_id, {"requestId"})}};
  return spec;
}

template <>
const RecordSpec<RestBatchExpiryPayload>& record_spec<RestBatchExpiryPayload>() {
  using R = RestBatchExpiryPayload;
  static const RecordSpec<R> spec{
      "RestBatchExpiryPayload",
      {field_or_default("expected_cursor", &R::expected_cursor), field_or_default("expiry_date", &R::expiry_date)}};
  return spec;
}

namespace {

LanResponse stock_movements(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  return json_reply(write_json(
      answering(500, [&] { return stock::stock_movements_json(stock::stock_journal_all(*lan_db(state))); })));
}

LanResponse stock_batches(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  return json_reply(write_json(
      answering(500, [&] { return stock::inventory_batches_json(stock::load_inventory_batches(*lan_db(state))); })));
}

LanResponse stock_adjust(const LanServerState& state, LanRequest& req) {
  // The body is read before the right is checked, so a malformed body is refused as such even when
  // the caller also lacks the flag.
  const auto body = read_json_body<RestStockMovementPayload>(req);
  const AuthContext& who = require_flag(req, auth::perm::kViewProducts);
  // A request id is optional, but one that is sent must pass the core's check before the
  // adjustment starts.
  if (body.request_id) answering(400, [&] { db::require_request_id(*body.request_id); });
  // Keeps the handle alive for as long as the reference below is used.
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  // The body's user_id and product_name are not taken: the actor is the
  // caller and the name the catalogue's. The expected cursor is compared
  // inside the adjustment's own transaction.
  const stock::StockMovement m = [&] {
    // Wrapped in a lambda so that m can be const although its value comes out of a try block.
    try {
      return stock::adjust_stock(db, body.product_id, body.delta, body.reason, body.note, who.user_id,
                                 who.user_name, body.expected_cursor, body.request_id);
    } catch (const Error& e) {
      const std::string text = e.what();
      // A stale write is recognised by the start of its text alone: change that prefix in the core
      // and these answers turn from 409 into 400.
      if (text.starts_with("STALE_WRITE:")) refuse(409, text);
      refuse_error(e, 400);
    }
  }();
  announce_stock_change(state);
  return json_reply(write_json(stock::stock_movement_json(m)));
}

LanResponse batch_expiry(const LanServerState& state, LanRequest& req) {
  // The id is parsed first: /stock/batches/12/expiry gives 12, while /stock/batches/abc/expiry
  // ends in 400 before the body is read.
  const std::int64_t batch_id = path_i64(req, "id");
  const auto body = read_json_body<RestBatchExpiryPayload>(req);
  const AuthContext& who = require_flag(req, auth::perm::kViewProducts);
  body_cursor_check(state, body.expected_cursor);
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  // The core returns the product the batch belongs to; the path names only the batch, and the
  // event below needs the product.
  const std::string product_id = answering(400, [&] { return stock::batch_expiry_update(db, batch_id, body.expiry_date); });
  announce_stock_change(state);
  db::record_domain_event_after_commit(db, {db::event_kind::kStockLotExpiryCorrected, product_id, who.user_id},
                                       db::kLanEventFailure);
  return json_reply(R"({"ok":true})");
}

}  // namespace

// The {id} segment must keep the name that batch_expiry passes to path_i64.
void register_stock_routes(Router& r) {
  r.get("/stock", Group::Protected, stock_movements);
  r.post("/stock", Group::Protected, stock_adjust);
  r.get("/stock/batches", Group::Protected, stock_batches);
  r.put("/stock/batches/{id}/expiry", Group::Protected, batch_expiry);
}

}  // namespace kr::app::server
