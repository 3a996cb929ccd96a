/*
 * Checks and normalises one correction, then carries it out in a single transaction and returns
 * the movement that describes it. The movement is filled before the transaction opens; the lambda
 * adds the product name and cost value, so the inserted row, the kept reply and the returned value
 * agree. Inside, the order matters: an earlier reply is looked up first, then the cursor is
 * compared, the product locked and read, the layers moved and the row written.
 */
#include "db/stock/stock_adjust.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/events/guarded_write.h"
#include "db/events/record_after_commit.h"
#include "db/requests/write_requests.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/product_cost.h"
#include "db/stock/stock_in.h"
#include "db/stock/stock_opening.h"
#include "db/stock/stock_locks.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"

namespace kr::stock {

// Fixed notation spells out every digit: the largest double takes 309 before the point and the
// smallest a little over 320 after it, so 400 bytes leave room for any finite value.
std::string plain_number_text(double v) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

namespace {

// Serves both as the smallest delta accepted and as the slack allowed when a decrease is compared
// with the stock.
constexpr double kTolerance = 0.0001;

struct ProductRow {
  std::string name;
  double stock, cost;
};

// The core of the transaction; returns the cost value.
double apply_adjustment(db::Connection& c, const std::string& product_id, double delta, const ProductRow& p,
                        const std::string& created_at) {
  // An increase on PostgreSQL skips this check because receive_stock_batch makes the same one. A
  // decrease does not pass through there, so it is checked here on both dialects.
  const bool service_checked = c.is_sqlite() || delta < 0;
  if (service_checked && load_service_cost(c, product_id)) fail("Un service ne peut pas avoir de correction de stock");
  if (delta < 0) {
    // With 2 in stock, a delta of -2.00005 passes as rounding and -2.5 is refused. A stock already
    // below 0 refuses any decrease.
    if (-delta - p.stock > kTolerance) fail(fmt::format("Only {} units are available", plain_number_text(p.stock)));
    return batches_consume_fifo(c, product_id, -delta);
  }
  // Entering at the product's own cost leaves the weighted average where it was. A gain of 4 at
  // cost 2.5 returns 10; with an unknown cost it returns 0.
  const double unit_cost = gain_unit_cost(p.cost);
  StockBatchInput in;
  in.quantity = delta;
  in.unit_cost = unit_cost;
  in.buying_mode = "adjustment";
  in.total_cost = unit_cost * delta;
  in.amount_paid = 0;
  in.created_at = created_at;
  receive_stock_batch(c, product_id, in);
  return unit_cost * delta;
}

}  // namespace

StockMovement adjust_stock(db::DbState& db, const std::string& product_id, double delta, const std::string& reason,
                           const std::optional<std::string>& note, const std::string& user_id,
                           const std::string& user_name, std::optional<std::int64_t> expected_cursor,
                           const std::optional<std::string>& request_id) {
  // The finite test is needed for NaN, which compares false with the tolerance and would otherwise
  // go through.
  if (!std::isfinite(delta) || std::fabs(delta) < kTolerance) fail("Adjustment quantity must be a non-zero number");
  require_quantity(delta);
  require_id(product_id);
  // The trimmed text is what gets compared, stored and put in the request, so spaces around a
  // reserved reason do not carry it past the check below.
  const std::string trimmed(trim_unicode_white_space(reason));
  if (trimmed.empty()) fail("An adjustment reason is required");
  // The books post opening stock against the opening balance and leave it
  // out of the cost of goods: a loss typed under that reason would vanish
  // from them. Only the catalogue's own stock entry writes it.
  if (trimmed == kOpeningStockReason || trimmed == kImportStockReason)
    fail("Ce motif est réservé au stock initial ou importé");
  require_name(trimmed);
  if (note) require_name(*note);

  StockMovement m;
  m.id = new_id("adjust");
  m.created_at = now_timestamp_text();
  m.product_id = product_id;
  m.delta = delta;
  m.reason = trimmed;
  m.note = note;
  m.user_id = user_id;
  m.user_name = user_name;
  m.source_type = "adjustment";

  // These fields decide whether a resend is the same correction. An absent note goes in as null,
  // which differs from an empty one.
  const db::WriteRequest request = db::write_request(
      request_id, "stock-adjustment",
      {{"product", product_id}, {"delta", delta}, {"reason", trimmed}, {"note", note ? nlohmann::json(*note) : nullptr},
       {"user", user_id}});
  const db::NewDomainEvent event{db::event_kind::kStockAdjusted, product_id, user_id};
  bool again = false;
  db.transact(db::TxMode::Deferred, [&](db::Connection& c) {
    // Sent again after a lost reply: the first correction answers, and the
    // head it moved no longer matches the cursor the client sent with it.
    if (auto earlier = db::write_request_earlier(c, request)) {
      m = stock_movement_from_json(nlohmann::json::parse(*earlier));
      again = true;
      return;
    }
    db::check_expected_cursor_tx(c, expected_cursor);
    // Locked before the read, so that on PostgreSQL the stock checked below cannot be moved by
    // another till before this transaction ends.
    lock_products_for_stock(c, {product_id});
    auto p = c.optional(c.pick("SELECT name, stock, cost FROM products WHERE id = ?1",
                               "SELECT name, stock, cost FROM products WHERE id = $1"),
                        {product_id}, [](const db::Row& r) { return ProductRow{r.text(0), r.real(1), r.real(2)}; });
    if (!p) fail("Product does not exist");
    m.product_name = p->name;
    m.cost_value = apply_adjustment(c, product_id, delta, *p, m.created_at);
    c.execute(c.render("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, "
                       "user_name, created_at, cost_value, business_date) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, "
                       "{p7}, {p8}, {p9}, {p10}, {p11})"),
              {m.id, product_id, m.product_name, delta, m.reason, note, user_id, user_name, m.created_at,
               *m.cost_value, local_date_today()});
    // A guarded write moves the head it compared in the same step.
    if (expected_cursor) db::record_domain_event_tx(c, event);
    // Kept last, once the movement has its product name and cost value, and in the same
    // transaction, so a reply is kept only if the correction commits.
    if (request) db::write_request_keep(c, request, stock_movement_json(m).dump());
  });
  // A replay records no second event, and a guarded write has already recorded its own inside the
  // transaction.
  if (!expected_cursor && !again) db::record_domain_event_after_commit(db, event);
  return m;
}

}  // namespace kr::stock
