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
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/function_ref.h"

namespace kr::stock {

void lock_products_for_stock(db::Connection& c, std::vector<std::string> product_ids);

// The same locks on PostgreSQL, sent with the transaction's next statement
// or its commit (Connection::execute_later). Does nothing on SQLite.
void lock_products_for_stock_later(db::Connection& c, std::vector<std::string> product_ids);

// On PostgreSQL, holds the products' keys (FOR KEY SHARE) in ascending id,
// for a write whose rows refer to several articles: each reference holds its
// article's key until the commit, taken in the order the rows are written,
// and a sale locking two of them in id order on another till would deadlock
// with it. Blocks no sale that comes after it beyond the commit. Nothing on
// SQLite.
void hold_products_referenced(db::Connection& c, std::vector<std::string> product_ids);

// A PostgreSQL array literal of texts, to bind as one parameter: every
// element quoted, quotes and backslashes escaped, so any id reads back
// exactly.
std::string pg_text_array_literal(const std::vector<std::string>& items);

// The same locks on PostgreSQL, with `columns` of each locked product read in
// the same statement (the id first, then `columns`, one row per product in id
// order), so a sale reads its articles without a further round trip. Does
// nothing on SQLite. `columns` is the caller's own constant text. `then`, when
// given, runs as its own statement right after the lock, sent in the same
// round trip.
void lock_products_for_stock_reading(db::Connection& c, std::vector<std::string> product_ids,
                                     std::string_view columns, FunctionRef<void(const db::Row&)> row,
                                     const db::Connection::Step* then = nullptr);

}  // namespace kr::stock
