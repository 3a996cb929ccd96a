#pragma once
// Posting a reviewed stocktake: every counted difference becomes a stock
// movement (a shortage drawn from the oldest layers, a surplus entering as a
// "stocktake" layer at the frozen cost) and a `stock_adjustments` row tied to
// the stocktake, all in one transaction. A count can only be squared with the
// stock it was taken against: when any counted product's stock or cost moved
// since the opening, the whole posting is refused and the stocktake stays in
// review (cancel it and count afresh).
#include <optional>
#include <string>
#include <variant>

#include "db/frame/db_state.h"
#include "db/stock/stocktake_records.h"

namespace kr::stock {

// The refusal for one line, or its difference counted − expected. Tests in
// order: "<name>: stock changed after the count opened; start a fresh
// stocktake", "<name>: cost changed after the count opened; start a fresh
// stocktake", "<name>: a variance reason is required" (a difference of
// 0.0001 or more without a reason that is not blank).
std::variant<std::string, double> stocktake_drift_message(const std::string& product_name, double expected,
                                                          double counted, double current_stock, double unit_cost,
                                                          double current_cost,
                                                          const std::optional<std::string>& variance_reason);

// Refusals: "Stocktake does not exist", "Only a submitted stocktake can be
// posted", the first failing line's drift text in product id order, the
// stock-in's own refusal. On PostgreSQL the session row and then every
// counted product (ascending id) are locked before anything is read.
StocktakeDetail post_stocktake_counts(db::DbState& db, const std::string& id, const std::string& actor_id,
                                      const std::string& actor_name);

}  // namespace kr::stock
