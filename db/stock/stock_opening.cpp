#include "db/stock/stock_opening.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "db/util/ids.h"

namespace kr::stock {
namespace {

constexpr double kTolerance = 0.0001;
constexpr std::size_t kRowsPerStatement = 500;

// The value a quantity brings at its cost: an unknown or negative cost
// values it at nothing rather than taking value out of the books.
double value_of(const OpeningStock& e) {
  const double cost = std::isfinite(e.unit_cost) && e.unit_cost > 0 ? e.unit_cost : 0;
  return std::fabs(e.delta) * cost;
}

}  // namespace

void record_opening_stock(db::Connection& c, const std::vector<OpeningStock>& entries, const std::string& user_id,
                          const std::string& user_name) {
  std::vector<const OpeningStock*> moved;
  for (const auto& e : entries)
    if (std::isfinite(e.delta) && std::fabs(e.delta) >= kTolerance) moved.push_back(&e);
  if (moved.empty()) return;
  const std::string at = now_timestamp_text();
  if (c.is_sqlite()) {
    for (const OpeningStock* e : moved)
      c.execute("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, user_name, "
                "created_at, cost_value) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, ?9)",
                {new_id("stock-opening"), e->product_id, e->product_name, e->delta, kOpeningStockReason, user_id,
                 user_name, at, value_of(*e)});
    return;
  }
  for (std::size_t begin = 0; begin < moved.size(); begin += kRowsPerStatement) {
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = begin; i < std::min(moved.size(), begin + kRowsPerStatement); ++i) {
      const OpeningStock& e = *moved[i];
      rows.push_back({{"id", new_id("stock-opening")}, {"product_id", e.product_id}, {"product_name", e.product_name},
                      {"delta", e.delta}, {"cost_value", value_of(e)}});
    }
    c.execute("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, user_name, "
              "created_at, cost_value) SELECT id, product_id, product_name, delta, $2, NULL, $3, $4, $5, cost_value "
              "FROM jsonb_to_recordset($1::text::jsonb) AS r(id text, product_id text, product_name text, "
              "delta float8, cost_value float8)",
              {rows.dump(), kOpeningStockReason, user_id, user_name, at});
  }
}

}  // namespace kr::stock
