#pragma once
// Columns added since the first versions of the schema. Tables created by an
// older program lack them; the opening adds each one that is missing, one
// ALTER TABLE per row. Several exist only through this list, so it is part of
// the tables' definitions. The order of the rows has no effect.
#include <span>
#include <string_view>

namespace kr::db {

struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view sqlite_definition;
  std::string_view postgres_definition;
};

std::span<const AddedColumn> added_columns();

}  // namespace kr::db
