#pragma once
// A stock entry: goods of one product received outside the purchase screen,
// possibly from a supplier, possibly paid in part. It is not written as a
// bare layer but posted as a one-line supplier purchase with default terms,
// paid outside the till's drawer, so the receipt, its layer, the product's
// stock and cost and the supplier's totals all move together.
#include <optional>
#include <string>

#include "db/frame/db_state.h"

namespace kr::stock {

// The total is `total_cost` when above 0, else quantity × unit cost; the
// buying mode is read and not used (the layer is "unit"). Refusals are the
// purchase posting's ("Purchase items require a product, a positive
// quantity, and a valid cost", "Discount and payment must be positive
// amounts", "Payment exceeds the amount due", "Purchase total does not match
// its line items", "Product <id> does not exist", "Un service ne peut pas
// recevoir de stock", ...). The receipt names the actor; after the commit
// the ("stock", "received") event for the product follows, its failure only
// logged. With a request id, the entry sent again after a lost reply is the
// purchase it posted the first time: nothing more is received.
void add_stock_entry(db::DbState& db, const std::string& product_id, double quantity, double unit_cost,
                     const std::optional<std::string>& supplier_id, const std::string& buying_mode,
                     double total_cost, double amount_paid, const std::string& actor_id,
                     const std::string& actor_name, const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::stock
