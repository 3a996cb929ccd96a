#pragma once
// Quoting names and texts for the few statements that must be assembled as
// text (DDL, which takes no parameters, and copying tables between
// databases, where the table and column names come from the database's own
// catalogue). Outside values are never spliced into SQL: they are bound as
// parameters.
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// The name between double quotes, each double quote inside it doubled.
std::string quote_sql_identifier(std::string_view name);
// Each name quoted in turn.
std::vector<std::string> quote_sql_identifiers(const std::vector<std::string>& names);
// The text between single quotes, each single quote inside it doubled.
std::string sql_quote_literal(std::string_view text);

}  // namespace kr

namespace kr::db {

// The same two quotings under the names the database core uses.
inline std::string quote_identifier(std::string_view name) { return quote_sql_identifier(name); }
inline std::string quote_literal(std::string_view text) { return sql_quote_literal(text); }

}  // namespace kr::db
