/*
 * Converts purchase orders from and to JSON by handing them to the generic record code, which
 * follows the Schema tables in the header.
 */
#include "db/purchase_orders/purchase_order_records.h"

namespace kr::purchase_orders {

PurchaseOrderInput read_purchase_order_input(const nlohmann::json& value) {
  return json::read_value_as<PurchaseOrderInput>(value);
}

std::string write_purchase_order(const PurchaseOrder& order) { return json::to_json_text(order); }

std::string write_purchase_orders(const std::vector<PurchaseOrder>& orders) { return json::to_json_text(orders); }

}  // namespace kr::purchase_orders
