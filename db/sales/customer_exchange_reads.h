#pragma once
// Reading back the customer exchange documents with their return document
// and replacement sale.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/sales/customer_return.h"

namespace kr::sales {

// Every exchange, newest issued_at first and the higher number first on a
// tie. Returns, exchanges and sales are read in one read transaction, so an
// exchange committed meanwhile is either listed whole or not at all.
// Refusals: "Exchange <number> has no return document", "Exchange <number>
// has no replacement sale" (the whole list fails).
std::vector<CustomerExchange> customer_exchanges_read(db::DbState& db);

// One exchange with its documents, by primary key, inside the caller's
// transaction; none when there is no such id. The same refusals.
std::optional<CustomerExchange> customer_exchange_get(db::Connection& c, const std::string& id);

}  // namespace kr::sales
