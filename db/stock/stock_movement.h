#pragma once
// One movement of a product's stock: the reply of a stock adjustment and the
// row of the stock journal. Its JSON form keeps the fields in declaration
// order with snake_case keys; `note` and `source_id` are written as null when
// absent, `cost_value` is left out when absent, and a number that is not
// finite is written as null.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::stock {

struct StockMovement {
  std::string id;
  std::string product_id;
  std::string product_name;
  double delta = 0;
  std::string reason;
  std::optional<std::string> note;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> source_id;
  std::string source_type;
  std::string created_at;
  std::optional<double> cost_value;
  bool operator==(const StockMovement&) const = default;
};

nlohmann::ordered_json stock_movement_json(const StockMovement& m);
nlohmann::ordered_json stock_movements_json(const std::vector<StockMovement>& list);
// The movement back from its JSON form (a reply kept for a write sent again).
StockMovement stock_movement_from_json(const nlohmann::json& j);

}  // namespace kr::stock
