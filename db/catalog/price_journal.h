#pragma once
// The price journal: one append-only row per change of a product's cost or
// selling price, written inside the transaction of the write that changed it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::db {

struct PriceChange {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::string field;  // "cost", "price" or "both"
  double old_cost = 0;
  double new_cost = 0;
  double old_price = 0;
  double new_price = 0;
  std::string user_id;
  std::string user_name;
  std::string source;  // "edit", "import", "purchase" or "purchase-edit"
  std::string timestamp;  // UTC, three fractional digits, Z

  bool operator==(const PriceChange&) const = default;
};

// Differences below this are rounding, not a change.
inline constexpr double kPriceChangeTolerance = 0.005;

// The row a change deserves, with a fresh "pch-" id and the current time, or
// nothing when neither amount moved by the tolerance (a NaN difference is no
// change). Never fails.
std::optional<PriceChange> price_change_kind(std::string_view product_id, std::string_view product_name,
                                             double old_cost, double old_price, double new_cost, double new_price,
                                             std::string_view user_id, std::string_view user_name,
                                             std::string_view source);

// Inserts the row on the caller's connection, inside its transaction.
void insert_price_change(Connection& c, const PriceChange& change);

// The newest 2000 rows, of one product or of all, newest first.
std::vector<PriceChange> load_price_changes(DbState& db, const std::optional<std::string>& product_id);

}  // namespace kr::db

namespace kr::json {
template <>
struct Schema<db::PriceChange> {
  using R = db::PriceChange;
  static constexpr std::string_view name = "PriceChange";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::field>("field"),
      field<&R::old_cost>("oldCost"),
      field<&R::new_cost>("newCost"),
      field<&R::old_price>("oldPrice"),
      field<&R::new_price>("newPrice"),
      field<&R::user_id>("userId"),
      field<&R::user_name>("userName"),
      field<&R::source>("source"),
      field<&R::timestamp>("timestamp"),
  };
};
}  // namespace kr::json
