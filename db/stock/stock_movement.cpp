/*
 * Turns stock movements into ordered JSON, singly or as an array, and reads one movement back. The
 * writer and the reader use the same key names, so a key renamed on one side must be renamed on
 * the other.
 */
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
  // Both branches are built as ordered_json, so an absent note becomes a JSON null and never a
  // std::string made from nullptr.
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

StockMovement stock_movement_from_json(const nlohmann::json& j) {
  auto opt_text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? std::nullopt : std::optional<std::string>(it->get<std::string>());
  };
  // A missing key or a null reads as 0.0, so a delta that was written as null comes back as 0.
  auto number = [&](const char* key) {
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? 0.0 : it->get<double>();
  };
  StockMovement m;
  m.id = j.at("id").get<std::string>();
  m.product_id = j.at("product_id").get<std::string>();
  m.product_name = j.at("product_name").get<std::string>();
  m.delta = number("delta");
  m.reason = j.at("reason").get<std::string>();
  m.note = opt_text("note");
  m.user_id = j.at("user_id").get<std::string>();
  m.user_name = j.at("user_name").get<std::string>();
  m.source_id = opt_text("source_id");
  m.source_type = j.at("source_type").get<std::string>();
  m.created_at = j.at("created_at").get<std::string>();
  // The key's presence decides: a missing cost_value stays absent, while a null one becomes 0.0.
  if (j.contains("cost_value")) m.cost_value = number("cost_value");
  return m;
}

}  // namespace kr::stock
