#pragma once
// The largest numeric id of a table, used to move a sequence past rows that
// were copied in with their ids.
#include <cstdint>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

// Runs inside the caller's open transaction (the connection is not locked
// again). 0 when the table is empty. The table name is quoted as an
// identifier; it comes from the program, never from outside input.
std::int64_t max_id_of_table(Connection& conn, std::string_view table);

}  // namespace kr::db
