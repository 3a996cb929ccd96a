#include "db/stock/stock_locks.h"

#include <algorithm>

namespace kr::stock {
namespace {

// A PostgreSQL array literal of texts: every element quoted, with quotes
// and backslashes escaped, so any id reads back exactly. It travels as a
// bound parameter, never inside the statement text.
std::string text_array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace

void lock_products_for_stock(db::Connection& c, std::vector<std::string> product_ids) {
  if (!c.is_postgres() || product_ids.empty()) return;
  std::sort(product_ids.begin(), product_ids.end());
  product_ids.erase(std::unique(product_ids.begin(), product_ids.end()), product_ids.end());
  c.each("SELECT id FROM products WHERE id = ANY(($1::text)::text[]) ORDER BY id FOR UPDATE",
         {text_array_literal(product_ids)}, [](const db::Row&) {});
}

}  // namespace kr::stock
