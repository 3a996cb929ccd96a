#pragma once
// Statements over many rows of values on SQLite, a fixed number of rows at a
// time: the text names kSqliteValueRows rows of parameters, and the rows past
// the values given are bound NULL, which no key equals. Each text is then
// prepared once, whatever the number of values, and every value is bound as
// it is (a number keeps its every bit, a text its every byte).
#include <cstddef>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/function_ref.h"

namespace kr::db {

inline constexpr std::size_t kSqliteValueRows = 100;

// "?1, ?2, …": one parameter per row, for `IN (…)`.
const std::string& sqlite_key_list();
// "(?1, ?2), (?3, ?4), …": rows of `columns` parameters, for `FROM (VALUES …)`,
// whose columns SQLite names column1, column2, ….
std::string sqlite_value_rows(std::size_t columns);

// Calls `fn` with the parameters of each group of up to kSqliteValueRows
// rows of `values` (`columns` values a row, row after row), padded with NULL.
void for_each_value_rows(const std::vector<Value>& values, std::size_t columns, FunctionRef<void(Params)> fn);

}  // namespace kr::db
