#include "db/mirror/mirror_sql.h"

namespace kr::db {

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    out.push_back(ch);
    // A name a"b comes out as "a""b", so a quote inside cannot end it.
    if (ch == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

bool mirror_table_exists(Connection& c, std::string_view name) {
  return c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
}

std::vector<std::string> mirror_table_columns(Connection& c, std::string_view table) {
  return c.list("PRAGMA table_info(" + quote_ident(table) + ")", {}, [](const Row& r) { return r.text(1); });
}

}  // namespace kr::db
