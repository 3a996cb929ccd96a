/*
 * Builds numbered placeholder text and cuts a flat list of values into groups of exactly the size
 * that text expects.
 */
#include "db/frame/sqlite_value_rows.h"

#include <fmt/format.h>

#include <algorithm>

namespace kr::db {

std::string sqlite_value_rows(std::size_t columns) {
  std::string out;
  for (std::size_t r = 0; r < kSqliteValueRows; ++r) {
    if (r) out += ", ";
    if (columns > 1) out += '(';
    // Numbers run on across rows: with two columns, r = 1 and k = 0 give ?3.
    for (std::size_t k = 0; k < columns; ++k) fmt::format_to(std::back_inserter(out), "{}?{}", k ? ", " : "", r * columns + k + 1);
    if (columns > 1) out += ')';
  }
  return out;
}

const std::string& sqlite_key_list() {
  static const std::string text = sqlite_value_rows(1);
  return text;
}

void for_each_value_rows(const std::vector<Value>& values, std::size_t columns, FunctionRef<void(Params)> fn) {
  const std::size_t per_group = kSqliteValueRows * columns;
  std::vector<Value> group(per_group);
  for (std::size_t at = 0; at < values.size(); at += per_group) {
    const std::size_t n = std::min(per_group, values.size() - at);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), n, group.begin());
    // The buffer is reused, so a short last group must overwrite the previous group's values: 250
    // one-column values leave 50 slots to clear on the third pass.
    std::fill(group.begin() + static_cast<std::ptrdiff_t>(n), group.end(), Value());
    fn(Params(group.data(), group.size()));
  }
}

}  // namespace kr::db
