#pragma once
// The two product reads that the stock routines share, on the caller's
// connection inside its transaction.
#include <optional>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::stock {

// The cost of the product when it is a service (product_type 'service'),
// none for a stock product or a missing one.
std::optional<double> load_service_cost(db::Connection& c, std::string_view product_id);

// The product's current cost; 0 for a missing product. On SQLite a read that
// fails also gives 0; on PostgreSQL it is the error.
double product_cost_fallback(db::Connection& c, std::string_view product_id);

}  // namespace kr::stock
