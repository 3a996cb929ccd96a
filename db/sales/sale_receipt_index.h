#pragma once
// The index of receipt codes: sales.receipt_code, written by the sale writer
// in the sale's own statement, with idx_sales_receipt_code, so a receipt
// search is one index lookup instead of hashing every sale id.
#include <optional>
#include <string>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::sales {

// Creates the index when missing and fills the code of every sale that lacks
// one (sales of an older program, or rows copied in by raw SQL). Part of the
// schema step of every opening, after the added columns; a second run finds
// nothing to do.
void install_sale_receipt_index(db::Connection& c);

// The newest sale (by timestamp) whose receipt code is `code` (already
// trimmed and upper-cased), or none. Rows still without a stored code are
// hashed here, so a sale written around the writer is still found.
std::optional<Sale> sale_by_receipt(db::Connection& c, const std::string& code);

}  // namespace kr::sales
