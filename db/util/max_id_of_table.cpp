/*
 * Finds the highest id in a table, or 0 when it has no rows.
 */
#include "db/util/max_id_of_table.h"

#include "db/util/sql_quote.h"

namespace kr::db {

std::int64_t max_id_of_table(Connection& conn, std::string_view table) {
  const std::string quoted = quote_sql_identifier(table);
  // The cast gives PostgreSQL's result the 64-bit type that i64 reads.
  const std::string sql = conn.is_postgres() ? "SELECT COALESCE(MAX(id), 0)::bigint FROM " + quoted
                                             : "SELECT COALESCE(MAX(id), 0) FROM " + quoted;
  return conn.one(sql, {}, [](const Row& r) { return r.i64(0); });
}

}  // namespace kr::db
