#include "db/stock/stock_movement.h"

#include "db/stock/json_number.h"

namespace kr::stock {

nlohmann::ordered_json stock_movement_json(const StockMovement& m) {
  nlohmann::ordered_json j;
  j["id"] = m.id;
  j["product_id"] = m.product_id;
  j["product_name"] = m.product_name;
  j["delta"] = json_number(m.delta);
  j["reason"] = m.reason;
  j["note"] = m.note ? nlohmann::ordered_json(*m.note) : nlohmann::ordered_json(nullptr);
  j["user_id"] = m.user_id;
  j["user_name"] = m.user_name;
  j["source_id"] = m.source_id ? nlohmann::ordered_json(*m.source_id) : nlohmann::ordered_json(nullptr);
  j["source_type"] = m.source_type;
  j["created_at"] = m.created_at;
  if (m.cost_value) j["cost_value"] = json_number(*m.cost_value);
  return j;
}

nlohmann::ordered_json stock_movements_json(const std::vector<StockMovement>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& m : list) arr.push_back(stock_movement_json(m));
  return arr;
}

}  // namespace kr::stock
