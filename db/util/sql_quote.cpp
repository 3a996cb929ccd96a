#include "db/util/sql_quote.h"

namespace kr::db {

namespace {
std::string quoted(std::string_view s, char q) {
  std::string out;
  out.reserve(s.size() + 2);
  out += q;
  for (char ch : s) {
    if (ch == q) out += q;
    out += ch;
  }
  out += q;
  return out;
}
}  // namespace

std::string quote_identifier(std::string_view name) { return quoted(name, '"'); }
std::string quote_literal(std::string_view text) { return quoted(text, '\''); }

}  // namespace kr::db
