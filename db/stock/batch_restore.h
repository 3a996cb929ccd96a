#pragma once
// Taking goods back into stock (a refunded sale line, an exchange's returned
// line, a negative consumption) at the cost they left at: the product's
// stock rises by the whole quantity, and the layers hold what came back at
// `unit_cost`, so the layers, the books' stock account (which takes a return
// back at the cost it was sold at) and every later draw agree.
//
// The goods first refill the drawn layers of that very cost, newest first
// (by the instant of `created_at`, then id), never above their initial
// quantity: a line drawn from one layer goes back where it came from and is
// drawn again in its turn. What no such layer can take becomes a new layer
// of its own ("return") at that cost.
//
// Only what the stock's positive part gains goes back into layers:
// min(q, max(0, stock_before + q)). While the stock is negative the units
// coming back cover goods already sold without a layer, so they bring no
// layer back.
//
// A service changes nothing. Runs inside the caller's open transaction on
// either dialect (take lock_products_for_stock first on PostgreSQL).
#include <string_view>

#include "db/frame/connection.h"

namespace kr::stock {

void batches_restore_for_refund(db::Connection& c, std::string_view product_id, double quantity, double unit_cost);

// Refuses taking back goods sold as stock (`stockTracked`) of an article
// made a service since: a service holds no stock, so the goods would come
// back nowhere while the books take their cost back into stock.
void require_goods_can_come_back(db::Connection& c, std::string_view product_id, std::string_view name);

}  // namespace kr::stock
