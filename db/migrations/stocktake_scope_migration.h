#pragma once
// Lets stocktake_sessions take the scope "products" (a count of chosen
// articles) on a database made when only "all" and "family" existed. On
// SQLite the table is rebuilt with its rows, its lines staying attached; on
// PostgreSQL its check is replaced. Runs inside the schema transaction of
// every opening and finds nothing to do once the scope is allowed.
#include "db/frame/connection.h"

namespace kr::db {

void stocktake_scope_migration(Connection& c);

}  // namespace kr::db
