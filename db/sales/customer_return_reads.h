#pragma once
// Reading back the customer return documents, each with its lines.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/sales/customer_return.h"

namespace kr::sales {

// Every document, newest issued_at first and the higher number first on a
// tie, read in one transaction so a document never shows without its lines.
std::vector<CustomerReturn> customer_returns_read(db::DbState& db);

// The same read inside the caller's transaction.
std::vector<CustomerReturn> customer_returns_read_tx(db::Connection& c);

// The documents whose issued_at text lies in [from, before) (no upper bound
// without `before`), in the same order and form, through the index of
// issued_at.
std::vector<CustomerReturn> customer_returns_issued_in(db::Connection& c, const std::string& from,
                                                       const std::optional<std::string>& before);

// The documents of the days from..to (from <= to): their business date, else
// their issue time's date; oldest issue first, then by id; each with its
// lines.
std::vector<CustomerReturn> customer_returns_of_days(db::Connection& c, const std::string& from,
                                                     const std::string& to);

// One document with its lines, by primary key, inside the caller's
// transaction; none when there is no such id.
std::optional<CustomerReturn> customer_return_get(db::Connection& c, const std::string& id);

}  // namespace kr::sales
