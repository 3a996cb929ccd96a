/*
 * Reads every cost layer with its product, supplier and purchase link, puts the layers in order in
 * memory and renders them as JSON. The select, the row mapper and the loader form one path: the
 * mapper reads columns by position, so the select's column order is part of its contract. The sort
 * runs over small keys that point into the loaded list, and the records are moved into place once
 * at the end.
 */
#include "db/stock/inventory_batch.h"

#include <algorithm>

#include "db/stock/batch_time.h"
#include "db/stock/json_number.h"

namespace kr::stock {
namespace {

// The LEFT JOINs keep a batch whose product, supplier or purchase link has no row; those columns
// then come back NULL. There is no ORDER BY because load_inventory_batches sorts by the parsed
// instant.
constexpr std::string_view kBatchListSql =
    "SELECT b.id, b.product_id, p.name AS product_name, b.initial_quantity, b.remaining_quantity, b.unit_cost, "
    "b.created_at, b.supplier_id, c.name AS supplier_name, b.buying_mode, b.total_cost, b.amount_paid, "
    "b.expiry_date, l.purchase_id, b.sale_price FROM inventory_batches b "
    "LEFT JOIN products p ON b.product_id = p.id LEFT JOIN contacts c ON b.supplier_id = c.id "
    "LEFT JOIN purchase_batch_links l ON l.batch_id = b.id";

// A column that may hold anything: its value when it reads as T, else none.
template <class F>
auto lenient(F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const Error&) {
    // An empty optional; where the field is a plain value, the caller's value_or turns it into the
    // default, so NULL and unreadable end up the same.
    return {};
  }
}

// The reads outside lenient throw on a bad value, and one such row fails the whole list.
InventoryBatch batch_from_row(const db::Row& r) {
  InventoryBatch b;
  b.id = r.i64(0);
  b.product_id = r.text(1);
  b.product_name = r.opt_text(2);
  b.initial_quantity = r.real(3);
  b.remaining_quantity = r.real(4);
  b.unit_cost = r.real(5);
  b.created_at = r.text(6);
  b.supplier_id = r.opt_text(7);
  b.supplier_name = r.opt_text(8);
  b.buying_mode = lenient([&] { return r.opt_text(9); }).value_or("");
  b.total_cost = lenient([&] { return r.opt_real(10); }).value_or(0.0);
  b.amount_paid = lenient([&] { return r.opt_real(11); }).value_or(0.0);
  b.expiry_date = lenient([&] { return r.opt_text(12); });
  b.purchase_id = lenient([&] { return r.opt_text(13); });
  b.sale_price = lenient([&] { return r.opt_real(14); });
  return b;
}

}  // namespace

nlohmann::ordered_json inventory_batch_json(const InventoryBatch& b) {
  nlohmann::ordered_json j;
  j["id"] = b.id;
  j["productId"] = b.product_id;
  j["productName"] = json_opt_text(b.product_name);
  j["initialQuantity"] = json_number(b.initial_quantity);
  j["remainingQuantity"] = json_number(b.remaining_quantity);
  j["unitCost"] = json_number(b.unit_cost);
  j["salePrice"] = json_opt_number(b.sale_price);
  j["totalCost"] = json_number(b.total_cost);
  j["supplierId"] = json_opt_text(b.supplier_id);
  j["supplierName"] = json_opt_text(b.supplier_name);
  j["amountPaid"] = json_number(b.amount_paid);
  j["buyingMode"] = b.buying_mode;
  j["expiryDate"] = json_opt_text(b.expiry_date);
  j["purchaseId"] = json_opt_text(b.purchase_id);
  j["createdAt"] = b.created_at;
  return j;
}

nlohmann::ordered_json inventory_batches_json(const std::vector<InventoryBatch>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& b : list) arr.push_back(inventory_batch_json(b));
  return arr;
}

std::vector<InventoryBatch> load_inventory_batches(db::DbState& db) {
  std::vector<InventoryBatch> list = db.run([](db::Connection& c) { return c.list(kBatchListSql, {}, batch_from_row); });
  // Pairing each instant with its index parses created_at once per batch instead of at every
  // comparison.
  std::vector<std::pair<BatchTime, std::size_t>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.emplace_back(batch_time(list[i].created_at), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    // The operands are swapped to sort descending, here and for the ids: of batches 4 and 9 at the
    // same instant, 9 comes first.
    if (a.first != b.first) return b.first < a.first;
    return list[b.second].id < list[a.second].id;
  });
  std::vector<InventoryBatch> out;
  out.reserve(list.size());
  // Moving has to wait until the sort is over, since the comparator reads ids from list. Each
  // index occurs once, so no record is moved twice.
  for (const auto& k : keys) out.push_back(std::move(list[k.second]));
  return out;
}

}  // namespace kr::stock
