#pragma once
// Quoting of names and texts for generated SQL (DDL, which takes no
// parameters). A name from the database catalogue can hold any character, so
// every generated identifier and literal goes through these.
#include <string>
#include <string_view>

namespace kr::db {

// "name" with every double quote inside doubled.
std::string quote_identifier(std::string_view name);
// 'text' with every single quote inside doubled.
std::string quote_literal(std::string_view text);

}  // namespace kr::db
