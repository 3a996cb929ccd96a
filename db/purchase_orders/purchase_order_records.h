/*
 * Defines the order as it is sent for a save and the order as it is returned, each with its lines,
 * and ties their members to JSON keys. The input types carry just what the sender decides; number,
 * status, times and names are filled in by the save and come back in the output types. The Schema
 * specialisations at the end drive both directions, so a member without an entry there is neither
 * read nor written.
 */
#pragma once
// A purchase order as the front end sends it (the input of a save) and as it
// travels back (the order with its lines, receipts and totals). The readers
// follow db/json/record.h: keys matched exactly, unknown keys skipped, the
// array form read by position (6 values for an order, 3 for a line, none
// left out); the writer emits every key in declaration order.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/json/record.h"

namespace kr::purchase_orders {

// Has no line id or product name: the save builds the id from the order id and the line's
// position, and looks the name up.
struct PurchaseOrderLineInput {
  std::string product_id;
  // The default of 0 is not a valid order quantity; the save refuses anything not above 0, while a
  // unit cost of 0 is accepted.
  double quantity = 0;
  double unit_cost = 0;
};

// Nothing is validated at this level. Bounds, blank texts and duplicate products are checked when
// the order is saved.
struct PurchaseOrderInput {
  std::optional<std::string> id;  // none: a new order
  std::string supplier_id;
  std::string order_date;
  std::optional<std::string> expected_date;
  std::string note;
  // The complete set of lines: saving an existing draft replaces the stored lines with these, so a
  // line left out is removed.
  std::vector<PurchaseOrderLineInput> lines;
};

struct PurchaseOrderLine {
  std::string id;
  std::string product_id;
  // The product's name as it was when the order was last saved, not looked up again on reading.
  std::string product_name;
  double ordered_quantity = 0;
  double received_quantity = 0;
  double remaining_quantity = 0;  // ordered − received, never below 0
  double ordered_unit_cost = 0;
  // None when the column is null, which keeps "no cost recorded" apart from a cost of 0.
  std::optional<double> last_received_unit_cost;
  double price_variance = 0;
};

// The header members mirror the columns of the order row; the lines, receipts and totals are added
// by the reading code afterwards.
struct PurchaseOrder {
  std::string id;
  std::string number;
  std::string supplier_id;
  std::string supplier_name;
  // Decides which moves are open: a draft can be edited, approved or cancelled, while an approved
  // order can be sent or cancelled.
  std::string status;
  std::string order_date;
  std::optional<std::string> expected_date;
  std::string note;
  std::string created_at;
  std::string updated_at;
  std::string created_by;
  std::string created_by_name;
  std::optional<std::string> approved_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> sent_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> cancelled_at;
  std::optional<std::string> cancelled_reason;
  std::vector<PurchaseOrderLine> lines;
  std::vector<std::string> receipt_ids;  // oldest link first
  // The three totals stay at 0 until the lines have been summed, so a record filled from the order
  // row alone does not have them yet.
  double ordered_total = 0;
  double received_total_at_order_cost = 0;
  double price_variance = 0;
};

PurchaseOrderInput read_purchase_order_input(const nlohmann::json& value);
std::string write_purchase_order(const PurchaseOrder& order);
std::string write_purchase_orders(const std::vector<PurchaseOrder>& orders);

}  // namespace kr::purchase_orders

namespace kr::json {

// Each entry pairs a member with its exact key. The order of entries is also the order of values
// in the array form: product, quantity, unit cost.
template <>
struct Schema<purchase_orders::PurchaseOrderLineInput> {
  using R = purchase_orders::PurchaseOrderLineInput;
  static constexpr std::string_view name = "PurchaseOrderLineInput";
  static constexpr std::array fields = {
      field<&R::product_id>("productId"),
      field<&R::quantity>("quantity"),
      field<&R::unit_cost>("unitCost"),
  };
};

template <>
struct Schema<purchase_orders::PurchaseOrderInput> {
  using R = purchase_orders::PurchaseOrderInput;
  static constexpr std::string_view name = "PurchaseOrderInput";
  // Reordering these entries would change the meaning of input sent in array form, even though the
  // object form would still read the same.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::supplier_id>("supplierId"),
      field<&R::order_date>("orderDate"),
      field<&R::expected_date>("expectedDate"),
      // Absent from an object reads as ""; the array form names it.
      field<&R::note>("note", {.absent = Absent::KeepInObject}),
      field<&R::lines>("lines"),
  };
};

template <>
struct Schema<purchase_orders::PurchaseOrderLine> {
  using R = purchase_orders::PurchaseOrderLine;
  static constexpr std::string_view name = "PurchaseOrderLine";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::ordered_quantity>("orderedQuantity"),
      field<&R::received_quantity>("receivedQuantity"),
      field<&R::remaining_quantity>("remainingQuantity"),
      field<&R::ordered_unit_cost>("orderedUnitCost"),
      field<&R::last_received_unit_cost>("lastReceivedUnitCost"),
      field<&R::price_variance>("priceVariance"),
  };
};

// Keys come out in this order, header first, then lines, receipts and totals.
template <>
struct Schema<purchase_orders::PurchaseOrder> {
  using R = purchase_orders::PurchaseOrder;
  static constexpr std::string_view name = "PurchaseOrder";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::number>("number"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::status>("status"),
      field<&R::order_date>("orderDate"),
      field<&R::expected_date>("expectedDate"),
      field<&R::note>("note"),
      field<&R::created_at>("createdAt"),
      field<&R::updated_at>("updatedAt"),
      field<&R::created_by>("createdBy"),
      field<&R::created_by_name>("createdByName"),
      field<&R::approved_at>("approvedAt"),
      field<&R::approved_by>("approvedBy"),
      field<&R::sent_at>("sentAt"),
      field<&R::closed_at>("closedAt"),
      field<&R::cancelled_at>("cancelledAt"),
      field<&R::cancelled_reason>("cancelledReason"),
      field<&R::lines>("lines"),
      field<&R::receipt_ids>("receiptIds"),
      field<&R::ordered_total>("orderedTotal"),
      field<&R::received_total_at_order_cost>("receivedTotalAtOrderCost"),
      field<&R::price_variance>("priceVariance"),
  };
};

}  // namespace kr::json
