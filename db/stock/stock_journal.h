#pragma once
// The stock journal: every movement of stock, newest first, assembled on
// each read from the documents that move stock (purchase lines, lines
// returned to suppliers, sale lines and their refunds, assembly documents
// and their lines) and the stock adjustments. A product whose movements do
// not add up to its stock within 0.0001 gets one opening movement
// ("opening-" + id, dated "1970-01-01T00:00:00Z") that makes them add up.
//
// Sorted by `created_at` descending, then `id` descending, both as byte
// strings. With a product id only that product's movements are returned;
// each source is then narrowed to the product in SQL, which gives the same
// rows the whole read would keep. Runs under the database lock without a
// transaction; the first database error fails the whole read.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/stock/stock_movement.h"

namespace kr::stock {

std::vector<StockMovement> build_stock_journal(db::DbState& db, const std::optional<std::string>& product_id);

inline std::vector<StockMovement> stock_journal_all(db::DbState& db) { return build_stock_journal(db, std::nullopt); }
inline std::vector<StockMovement> stock_journal_for_product(db::DbState& db, const std::string& product_id) {
  return build_stock_journal(db, product_id);
}

}  // namespace kr::stock
