/*
 * Takes row locks on products with one statement per call, whatever the number of ids. The ids are
 * sorted, stripped of duplicates and bound as a single array text, and ORDER BY id in the
 * statement sets the order in which rows are locked. The plain lock is the reading one with no
 * extra columns and a callback that ignores its rows.
 */
#include "db/stock/stock_locks.h"

#include <algorithm>

namespace kr::stock {

// Bound as a parameter, never spliced into the statement text.
std::string pg_text_array_literal(const std::vector<std::string>& items) {
  // The ids a,b and c"d give {"a,b","c\"d"}: the quotes keep a comma inside an id from splitting
  // it. An empty list gives {}.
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

void lock_products_for_stock(db::Connection& c, std::vector<std::string> product_ids) {
  lock_products_for_stock_reading(c, std::move(product_ids), {}, [](const db::Row&) {});
}

namespace {

// Sorting comes first because std::unique only drops equal neighbours: B, A, B becomes A, B.
std::vector<std::string> in_lock_order(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

constexpr std::string_view kLockProducts =
    "SELECT id FROM products WHERE id = ANY(($1::text)::text[]) ORDER BY id FOR UPDATE";

}  // namespace

void lock_products_for_stock_later(db::Connection& c, std::vector<std::string> product_ids) {
  if (!c.is_postgres() || product_ids.empty()) return;
  c.execute_later(kLockProducts, {pg_text_array_literal(in_lock_order(std::move(product_ids)))});
}

void hold_products_referenced(db::Connection& c, std::vector<std::string> product_ids) {
  if (!c.is_postgres() || product_ids.empty()) return;
  c.each("SELECT id FROM products WHERE id = ANY(($1::text)::text[]) ORDER BY id FOR KEY SHARE",
         {pg_text_array_literal(in_lock_order(std::move(product_ids)))}, [](const db::Row&) {});
}

void lock_products_for_stock_reading(db::Connection& c, std::vector<std::string> product_ids,
                                     std::string_view columns, FunctionRef<void(const db::Row&)> row,
                                     const db::Connection::Step* then) {
  // With nothing to lock, the follow-up statement must still run, since the caller relies on its
  // rows; the row callback is not called.
  if (!c.is_postgres() || product_ids.empty()) {
    if (then) c.query_all({then, 1});
    return;
  }
  product_ids = in_lock_order(std::move(product_ids));
  std::string sql = "SELECT id";
  if (!columns.empty()) sql.append(", ").append(columns);
  sql += " FROM products WHERE id = ANY(($1::text)::text[]) ORDER BY id FOR UPDATE";
  // A named local, because the parameters are built from its address and must stay valid until the
  // query has run.
  const db::Value ids = pg_text_array_literal(product_ids);
  const auto each = [&](const db::Row& r) {
    row(r);
    return true;
  };
  if (!then) return c.query(sql, db::Params(&ids, 1), each);
  const db::Connection::Step steps[] = {{sql, db::Params(&ids, 1), each}, *then};
  c.query_all(steps);
}

}  // namespace kr::stock
