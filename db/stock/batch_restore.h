#pragma once
// Taking goods back into stock (a refunded sale line, a negative
// consumption): the product's stock rises by the whole quantity and the
// layers that sales drew from are refilled, newest first (by the instant of
// `created_at`, then id), never above their initial quantity.
//
// Only what the stock's positive part gains goes back into layers:
// min(q, max(0, stock_before + q)). While the stock is negative the units
// coming back cover goods already sold without a layer, so refilling old
// layers would bring back phantom units at an old cost. A rest that no drawn
// layer can take stays in the stock without a layer; it is no error.
//
// A service changes nothing. Runs inside the caller's open transaction on
// either dialect (take lock_products_for_stock first on PostgreSQL).
#include <string_view>

#include "db/frame/connection.h"

namespace kr::stock {

void batches_restore_for_refund(db::Connection& c, std::string_view product_id, double quantity);

}  // namespace kr::stock
