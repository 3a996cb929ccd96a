#pragma once
// Stock that arrives without being bought: the quantities an import of the
// catalogue sets (a new shop's opening stock, or a later list that replaces
// what is counted). Each change of a product's quantity is kept as one
// `stock_adjustments` row of the reason "opening_balance", written once and
// never changed, valued at the cost the product is brought in at, so the
// stock journal dates it and the ledger posts it against the opening
// balance account. A quantity already stored brings nothing: sending the
// same list again writes no row.
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"

namespace kr::stock {

inline constexpr std::string_view kOpeningStockReason = "opening_balance";

struct OpeningStock {
  std::string product_id;
  std::string product_name;
  double delta = 0;  // the quantity brought in, below 0 when a list lowers it
  double unit_cost = 0;
};

// Writes one row per entry whose delta is not (nearly) 0, dated now, in the
// caller's open transaction (one statement per 500 rows on PostgreSQL).
void record_opening_stock(db::Connection& c, const std::vector<OpeningStock>& entries, const std::string& user_id,
                          const std::string& user_name);

}  // namespace kr::stock
