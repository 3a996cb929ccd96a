#pragma once
// Turns a resolved database target into an open connection whose schema is
// current. Every call opens a fresh connection and repeats the whole
// sequence, which is written to find nothing to do on a current database: a
// second opening changes no row. Blocking; the caller owns the connection
// (DbState at start-up, or dropped after a configuration test). On any
// failure the connection is closed and kr::Error carries the step's text;
// what earlier steps committed stays.
#include <memory>

#include "db/config/types.h"
#include "db/frame/connection.h"

namespace kr::db {

std::unique_ptr<Connection> open_database(const DatabaseTarget& target);
inline std::unique_ptr<Connection> open_database(const ResolvedDbConfig& config) { return open_database(config.target); }

}  // namespace kr::db
