#pragma once
// Which products to order, from which supplier and how many packs: computed
// on demand from the catalogue, the stock and minimum of active products,
// the quantities still open on approved, sent and partial orders, and the
// sales of the last 30 days. Nothing is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::purchase_orders {

struct ReorderSuggestion {
  std::string catalog_item_id;
  std::string supplier_id;
  std::string supplier_name;
  std::string product_id;
  std::string product_name;
  std::string supplier_sku;
  double current_stock = 0;
  double minimum_stock = 0;
  double target_stock = 0;  // the target computed, not the entry's
  double on_order_quantity = 0;
  double daily_sales_velocity = 0;
  std::int64_t lead_time_days = 0;
  double units_per_pack = 0;
  double minimum_order_packs = 0;
  double suggested_packs = 0;
  double suggested_quantity = 0;
  double unit_cost = 0;
  double estimated_total = 0;
  std::string expected_date;  // today + lead time; "9999-12-31" at the most
  std::optional<std::string> price_valid_until;
  bool price_expired = false;
};

// The suggestions by supplier name, then product name. A product is
// considered when active with a minimum stock; it gets a suggestion when
// stock plus what is on order is at most its minimum, it has an active
// catalogue entry (the preferred one, else the cheapest, else the supplier
// whose name sorts first) and the target is above what is there. The
// quantity is whole packs, never below the entry's minimum order.
std::vector<ReorderSuggestion> reorder_suggestions_compute(db::DbState& db);

std::string write_reorder_suggestions(const std::vector<ReorderSuggestion>& list);

}  // namespace kr::purchase_orders

namespace kr::json {

template <>
struct Schema<purchase_orders::ReorderSuggestion> {
  using R = purchase_orders::ReorderSuggestion;
  static constexpr std::string_view name = "ReorderSuggestion";
  static constexpr std::array fields = {
      field<&R::catalog_item_id>("catalogItemId"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::supplier_sku>("supplierSku"),
      field<&R::current_stock>("currentStock"),
      field<&R::minimum_stock>("minimumStock"),
      field<&R::target_stock>("targetStock"),
      field<&R::on_order_quantity>("onOrderQuantity"),
      field<&R::daily_sales_velocity>("dailySalesVelocity"),
      field<&R::lead_time_days>("leadTimeDays"),
      field<&R::units_per_pack>("unitsPerPack"),
      field<&R::minimum_order_packs>("minimumOrderPacks"),
      field<&R::suggested_packs>("suggestedPacks"),
      field<&R::suggested_quantity>("suggestedQuantity"),
      field<&R::unit_cost>("unitCost"),
      field<&R::estimated_total>("estimatedTotal"),
      field<&R::expected_date>("expectedDate"),
      field<&R::price_valid_until>("priceValidUntil"),
      field<&R::price_expired>("priceExpired"),
  };
};

}  // namespace kr::json
