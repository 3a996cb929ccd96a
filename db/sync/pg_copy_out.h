#pragma once
// COPY (...) TO STDOUT through libpq on an open PostgreSQL connection: rows
// handed over one line at a time as the server sends them, so a table of
// years is never held whole and no cursor round trip is paid per slice.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/pg_connection.h"

namespace kr::db {

// Runs `copy_sql` (a COPY ... TO STDOUT in the text format) and calls `row`
// with each row's fields: nothing for a NULL, else the field's text with
// COPY's backslash escapes undone. The views live until `row` returns.
// A server failure throws kr::Error with the server's text. A failure thrown
// by `row` leaves the connection in the middle of the copy: the caller then
// closes it (reading the rest of a long table only to drop it would cost
// what the copy costs).
using CopyField = std::optional<std::string_view>;
void copy_to_stdout(PgConnection& pg, const std::string& copy_sql,
                    const std::function<void(const std::vector<CopyField>&)>& row);

// One line of COPY's text format split into its fields, escapes undone
// (nothing for \N). A field without escapes views the line itself, one with
// them its own buffer of `bufs`. Exposed for the tests.
void copy_text_fields(std::string_view line, std::vector<std::string>& bufs, std::vector<CopyField>& fields);

}  // namespace kr::db
