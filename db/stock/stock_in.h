#pragma once
// Bringing goods into stock: one new cost layer, the product's stock raised
// by the quantity and its weighted-average cost moved. Every path that
// receives goods (purchase posting, assembly, stocktake surpluses, positive
// adjustments) goes through here. Runs inside the caller's open transaction
// on either dialect; opens, commits and rolls back nothing and records no
// domain event. On PostgreSQL the product row is read FOR UPDATE.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::stock {

// The unit cost a gain of stock outside a purchase enters at: the
// product's cost, or nothing when that cost is unknown or below 0, so
// that a gain never takes value out of the layers and the books.
inline double gain_unit_cost(double product_cost) {
  return std::isfinite(product_cost) && product_cost > 0 ? product_cost : 0;
}

struct StockBatchInput {
  double quantity = 0;
  double unit_cost = 0;
  std::optional<std::string> supplier_id;
  // "unit", "box", "adjustment", "stocktake", "assembly_build", "assembly_break", "return", "opening"
  std::string buying_mode;
  double total_cost = 0;
  double amount_paid = 0;
  std::string created_at;
  std::optional<double> sale_price;  // the product's price when absent, negative or not finite
};

// Returns the new batch's id. A negative stock is made up first: the batch
// keeps only what exceeds the deficit (never below 0), while the stock rises
// by the whole quantity. Refusals: a service, "Un service ne peut pas
// recevoir de stock"; a missing product, the database's no-row text.
std::int64_t receive_stock_batch(db::Connection& c, std::string_view product_id, const StockBatchInput& input);

// The layer alone, for a product whose stock stood at `stock_before` and
// whose price is `price`: the product row is left as it is (the caller moves
// its stock). The layer holds what exceeds a deficit, as above; its initial
// quantity is the input's. Returns the new batch's id.
std::int64_t insert_stock_layer(db::Connection& c, std::string_view product_id, const StockBatchInput& input,
                                double stock_before, double price);

// The product's cost after receiving `quantity` at `unit_cost` on top of
// `stock` at `cost`.
double weighted_average_cost(double stock, double cost, double quantity, double unit_cost);

}  // namespace kr::stock
