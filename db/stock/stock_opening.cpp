/*
 * Books the stock a catalogue brings in two passes: first the cost layers, then one adjustment row
 * per change, valued at what the first pass found. On PostgreSQL consecutive gains are gathered
 * and written in blocks, and they are flushed before a loss draws from the layers and again at the
 * end. Elsewhere each gain is inserted as it comes. The two queries on past trade and article
 * history only read.
 */
#include "db/stock/stock_opening.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "db/stock/fifo_consume.h"
#include "db/stock/stock_in.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace kr::stock {
namespace {

constexpr double kTolerance = 0.0001;
constexpr std::size_t kRowsPerStatement = 500;

// An unknown or negative cost values a gain at nothing rather than taking
// value out of the books.
double cost_of(const CatalogueStock& e) { return gain_unit_cost(e.unit_cost); }

// Points into the caller's entries, which must outlive it; value is the cost moved, filled while
// the layers are written and read when the adjustment rows are.
struct Moved {
  const CatalogueStock* entry;
  double value = 0;
};

// New layers of gains, written together on PostgreSQL.
class PendingLayers {
 public:
  // Keeps a pointer, not a copy, so the entry must stay in place until flush. One timestamp serves
  // the whole batch, the last one given.
  void add(const CatalogueStock& e, const std::string& at) {
    rows_.push_back(&e);
    at_ = at;
  }
  void flush(db::Connection& c) {
    // With nothing pending the loop sends no statement, so flushing before every loss costs
    // nothing when no gain came in between.
    for (std::size_t begin = 0; begin < rows_.size(); begin += kRowsPerStatement) {
      nlohmann::json rows = nlohmann::json::array();
      for (std::size_t i = begin; i < std::min(rows_.size(), begin + kRowsPerStatement); ++i) {
        const CatalogueStock& e = *rows_[i];
        // Stock held below zero is covered first, so only the rest of the gain remains in the
        // layer: a delta of 10 over a stock of -4 leaves 6, and a delta of 3 over -5 leaves 0. The
        // initial quantity and total cost still cover the whole delta.
        rows.push_back({{"product_id", e.product_id},
                        {"quantity", e.delta},
                        {"remaining", std::max(e.delta - std::max(-e.stock_before, 0.0), 0.0)},
                        {"unit_cost", cost_of(e)},
                        {"sale_price", e.price},
                        {"buying_mode", e.opening ? "opening" : "adjustment"},
                        {"total_cost", e.delta * cost_of(e)}});
      }
      // ORDER BY n inserts the rows in list order; the set returned by a join-free SELECT has no
      // promised order without it.
      c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
                "created_at, buying_mode, total_cost, amount_paid) SELECT product_id, quantity, remaining, unit_cost, "
                "sale_price, $2, buying_mode, total_cost, 0 FROM ROWS FROM (jsonb_to_recordset($1::text::jsonb) "
                "AS (product_id text, quantity float8, remaining float8, unit_cost float8, sale_price float8, "
                "buying_mode text, total_cost float8)) WITH ORDINALITY AS r(product_id, quantity, remaining, "
                "unit_cost, sale_price, buying_mode, total_cost, n) ORDER BY n",
                {rows.dump(), at_});
    }
    rows_.clear();
  }

 private:
  std::vector<const CatalogueStock*> rows_;
  std::string at_;
};

}  // namespace

bool shop_has_traded(db::Connection& c) {
  // An import correction counts as trade here, since its reason differs from the opening one, and
  // so does any row tied to a stocktake.
  return c.exists(c.render("SELECT 1 WHERE EXISTS (SELECT 1 FROM sales) OR EXISTS (SELECT 1 FROM purchase_receipts) "
                           "OR EXISTS (SELECT 1 FROM customer_returns) OR EXISTS (SELECT 1 FROM assembly_documents) "
                           "OR EXISTS (SELECT 1 FROM stock_adjustments WHERE stocktake_id IS NOT NULL OR reason <> {p1})"),
                  {std::string(kOpeningStockReason)});
}

bool article_has_stock_history(db::Connection& c, std::string_view product_id) {
  return c.exists(c.render("SELECT 1 WHERE EXISTS (SELECT 1 FROM inventory_batches WHERE product_id = {p1}) "
                           "OR EXISTS (SELECT 1 FROM stock_adjustments WHERE product_id = {p1})"),
                  {std::string(product_id)});
}

void record_catalogue_stock(db::Connection& c, const std::vector<CatalogueStock>& entries, const std::string& user_id,
                            const std::string& user_name) {
  // NaN, infinite and nearly zero deltas are dropped here, so neither a layer nor a row is written
  // for them.
  std::vector<Moved> moved;
  for (const auto& e : entries)
    if (std::isfinite(e.delta) && std::fabs(e.delta) >= kTolerance) moved.push_back({&e});
  if (moved.empty()) return;
  // Time and day are read once, so every layer and row of the list carries the same ones.
  const std::string at = now_timestamp_text(), day = local_date_today();
  PendingLayers pending;
  for (Moved& m : moved) {
    const CatalogueStock& e = *m.entry;
    if (e.delta > 0) {
      m.value = e.delta * cost_of(e);
      if (c.is_postgres()) {
        pending.add(e, at);
        // The value is already set, so the second pass can use it although the layer itself is
        // still pending.
        continue;
      }
      StockBatchInput in;
      in.quantity = e.delta;
      in.unit_cost = cost_of(e);
      in.buying_mode = e.opening ? "opening" : "adjustment";
      in.total_cost = m.value;
      in.created_at = at;
      insert_stock_layer(c, e.product_id, in, e.stock_before, e.price);
    } else {
      // A gain of this list may be what the loss draws from.
      pending.flush(c);
      // The draw takes a positive quantity, hence the sign change; the row below keeps the
      // negative delta with the value drawn.
      m.value = draw_layers_fifo(c, e.product_id, -e.delta);
    }
  }
  pending.flush(c);
  const auto reason = [](const CatalogueStock& e) {
    return std::string(e.opening ? kOpeningStockReason : kImportStockReason);
  };
  if (c.is_sqlite()) {
    for (const Moved& m : moved)
      c.execute("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, user_name, "
                "created_at, cost_value, business_date) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, ?9, ?10)",
                {new_id("stock-opening"), m.entry->product_id, m.entry->product_name, m.entry->delta, reason(*m.entry),
                 user_id, user_name, at, m.value, day});
    return;
  }
  // 1200 changes go in three statements, of 500, 500 and 200 rows. The values shared by all rows
  // are bound once as parameters instead of being repeated in the JSON.
  for (std::size_t begin = 0; begin < moved.size(); begin += kRowsPerStatement) {
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = begin; i < std::min(moved.size(), begin + kRowsPerStatement); ++i) {
      const CatalogueStock& e = *moved[i].entry;
      rows.push_back({{"id", new_id("stock-opening")}, {"product_id", e.product_id}, {"product_name", e.product_name},
                      {"delta", e.delta}, {"reason", reason(e)}, {"cost_value", moved[i].value}});
    }
    c.execute("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, user_name, "
              "created_at, cost_value, business_date) SELECT id, product_id, product_name, delta, reason, NULL, $2, "
              "$3, $4, cost_value, $5 FROM jsonb_to_recordset($1::text::jsonb) AS r(id text, product_id text, "
              "product_name text, delta float8, reason text, cost_value float8)",
              {rows.dump(), user_id, user_name, at, day});
  }
}

}  // namespace kr::stock
