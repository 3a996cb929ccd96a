#pragma once
// A manual correction of a product's stock by a signed delta, with a
// reason: one `stock_adjustments` row, written once and never changed. A
// decrease draws from the oldest layers first; an increase enters as a new
// "adjustment" layer at the product's current cost. The result is the
// adjustment's StockMovement.
#include <cstdint>
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/stock/stock_movement.h"

namespace kr::stock {

// Checks, in order: "Adjustment quantity must be a non-zero number" (delta
// not finite or |delta| < 0.0001), "An adjustment reason is required"
// (blank after trimming), "Failed to lock db", "Product does not exist", a
// service ("Un service ne peut pas avoir de correction de stock" on SQLite
// for any delta, on PostgreSQL for a decrease; an increase there meets the
// stock-in's "Un service ne peut pas recevoir de stock"), "Only {stock}
// units are available" (a decrease beyond the stock by more than 0.0001).
// Takes the lock and runs its own transaction; after the commit it records
// the ("stock", "adjusted") domain event, whose failure is only logged.
// With `expected_cursor`, the stale-write guard runs first inside the
// transaction ("STALE_WRITE: ..." when the journal moved) and the event is
// recorded inside it, so two writes that expected the same head cannot both
// pass. With a `request_id` (db/requests/write_requests.h), the same
// correction sent again after a lost reply answers the first one and moves
// nothing; the id sent with another correction is refused.
StockMovement adjust_stock(db::DbState& db, const std::string& product_id, double delta, const std::string& reason,
                           const std::optional<std::string>& note, const std::string& user_id,
                           const std::string& user_name, std::optional<std::int64_t> expected_cursor = std::nullopt,
                           const std::optional<std::string>& request_id = std::nullopt);

// A number in its shortest round-trip decimal form, never with an exponent
// (3 for 3.0, 2.5 for 2.5).
std::string plain_number_text(double v);

}  // namespace kr::stock
