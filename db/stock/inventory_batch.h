#pragma once
// One cost layer of a product as the batch list shows it, and the list
// itself. JSON keys in field order, camelCase; absent optional fields are
// written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::stock {

struct InventoryBatch {
  std::int64_t id = 0;
  std::string product_id;
  std::optional<std::string> product_name;
  double initial_quantity = 0;
  double remaining_quantity = 0;
  double unit_cost = 0;
  std::optional<double> sale_price;
  double total_cost = 0;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  double amount_paid = 0;
  std::string buying_mode;
  std::optional<std::string> expiry_date;
  std::optional<std::string> purchase_id;
  std::string created_at;
  bool operator==(const InventoryBatch&) const = default;
};

nlohmann::ordered_json inventory_batch_json(const InventoryBatch& b);
nlohmann::ordered_json inventory_batches_json(const std::vector<InventoryBatch>& list);

// Every batch, exhausted ones and those of deleted products included, newest
// first by the instant its `created_at` denotes, then by id descending. The
// batch number, product id, quantities, unit cost and creation time must be
// readable; the other columns fall back (empty buying mode, 0 amounts,
// absent texts and sale price) when they cannot be read.
std::vector<InventoryBatch> load_inventory_batches(db::DbState& db);

}  // namespace kr::stock
