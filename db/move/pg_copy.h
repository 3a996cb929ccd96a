#pragma once
// COPY ... FROM STDIN through libpq on an open PostgreSQL connection: the
// bulk path of moving rows between databases.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/frame/pg_connection.h"

namespace kr::db::move {

// Runs `copy_sql` (a COPY ... FROM STDIN statement) and sends `data`, lines of
// COPY's text format. Returns the number of rows the server took; a failure
// throws kr::Error with the server's text, and the transaction is left
// aborted as after any failed statement.
std::int64_t copy_from_stdin(PgConnection& pg, const std::string& copy_sql, std::string_view data);

}  // namespace kr::db::move

namespace kr::db::move {

// Runs one statement without parameters through the simple protocol (no
// prepared statement is kept for it); returns its row count. A failure
// throws kr::Error with the server's text.
std::int64_t simple_statement_rows(PgConnection& pg, const std::string& sql);

}  // namespace kr::db::move
