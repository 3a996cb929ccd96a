#pragma once
// Small readers of a SQLite database's own catalogue, shared by the mirror's
// install and its applying of changes.
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"

namespace kr::db {

// A name in double quotes, its own double quotes doubled: every table and
// column name the mirror puts into SQL text goes through it.
std::string quote_ident(std::string_view name);

bool mirror_table_exists(Connection& c, std::string_view name);

// The table's column names in column order.
std::vector<std::string> mirror_table_columns(Connection& c, std::string_view table);

}  // namespace kr::db
