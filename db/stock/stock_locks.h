#pragma once
// The row locks every stock-changing transaction takes first on PostgreSQL,
// where several tills share the database: the products it will touch, in
// ascending id order, before any batch is read. Batch values are written as
// absolute numbers computed from what was read, so reading them unlocked
// would let two tills overwrite each other's draw; locking in one order
// means two tills drawing on [A, B] and [B, A] queue instead of deadlocking.
// Sales, refunds, stocktakes, assembly, purchases and adjustments all call
// this one helper. On SQLite, where the process lock and the write
// transaction already serialise writers, it does nothing.
#include <string>
#include <vector>

#include "db/frame/connection.h"

namespace kr::stock {

void lock_products_for_stock(db::Connection& c, std::vector<std::string> product_ids);

}  // namespace kr::stock
