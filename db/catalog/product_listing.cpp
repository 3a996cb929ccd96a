#include "db/catalog/product_listing.h"

#include "db/error.h"
#include "db/read/reader.h"

#include <atomic>
#include <cmath>

#include "db/json/record.h"

#include "db/catalog/product_rows.h"
#include "db/pos_options/pos_options.h"

namespace kr::db {

std::unordered_map<std::string, double> batch_weighted_sale_prices(Connection& c) {
  std::unordered_map<std::string, double> out;
  c.each(
      "SELECT b.product_id,SUM(b.remaining_quantity*COALESCE(b.sale_price,p.price))/SUM(b.remaining_quantity) FROM "
      "inventory_batches b JOIN products p ON p.id=b.product_id WHERE b.remaining_quantity>0 GROUP BY b.product_id",
      {}, [&](const Row& r) { out.emplace(r.text(0), r.real(1)); });
  return out;
}

namespace {

// Calls `each` with every product, in the database's order, priced as the
// listing shows it. One committed state, read beside the tills' writes: a
// phone pulling the catalogue never holds the lock a sale waits for.
template <class Each>
void each_listed_product(DbState& db, Each&& each) {
  read_only(db, [&](Connection& c) {
    std::unordered_map<std::string, double> averages;
    if (pos::pos_options_read(c).weighted_average_pricing) averages = batch_weighted_sale_prices(c);
    const std::string sql = "SELECT " + std::string(product_select_columns) + " FROM products";
    c.each(sql, {}, [&](const Row& r) {
      Product p = product_from_row(r);
      if (auto it = averages.find(p.id); it != averages.end())
        p.price = std::round(it->second * 100) / 100;  // std::round: halves away from zero
      each(std::move(p));
    });
  });
}

}  // namespace

std::vector<Product> products_with_batch_prices(DbState& db) {
  std::vector<Product> products;
  each_listed_product(db, [&](Product p) { products.push_back(std::move(p)); });
  return products;
}

std::string products_with_batch_prices_json(DbState& db) {
  // The last catalogue's size: a shop's catalogue changes little between
  // two pulls, and growing the text by doubling would copy it many times.
  static std::atomic<std::size_t> last_size{0};
  std::string out;
  out.reserve(last_size.load(std::memory_order_relaxed) + 4096);
  out += '[';
  bool first = true;
  each_listed_product(db, [&](const Product& p) {
    if (!first) out += ',';
    first = false;
    json::append_json(out, p);
  });
  out += ']';
  last_size.store(out.size(), std::memory_order_relaxed);
  return out;
}

namespace {

std::optional<Product> priced_product(Connection& c, const std::string& id, bool priced) {
  static const RenderedSql by_id("SELECT " + std::string(product_select_columns) + " FROM products WHERE id = {p1}");
  if (!priced) return c.optional(by_id.in(c), {id}, product_from_row);
  // The article and the options that price it are asked together: on
  // PostgreSQL one round trip, where a phone asking an article waited for two.
  std::optional<Product> p;
  std::optional<std::string> stored;
  const db::Value args[] = {id, pos::kPosOptionsKey};
  const auto product = [&](const Row& r) {
    p = product_from_row(r);
    return false;
  };
  const auto options = [&](const Row& r) {
    stored = r.text(0);
    return false;
  };
  const Connection::Step steps[] = {{by_id.in(c), Params(&args[0], 1), product},
                                    {pos::pos_options_sql(c), Params(&args[1], 1), options}};
  c.query_all(steps);
  if (!p || !pos::pos_options_from_value(stored).weighted_average_pricing) return p;
  if (auto avg = batch_weighted_sale_price(c, id)) p->price = *avg;
  return p;
}

}  // namespace

std::optional<double> batch_weighted_sale_price(Connection& c, const std::string& id) {
  // The same average as the listing's, for this one product.
  static const RenderedSql average(
      "SELECT SUM(b.remaining_quantity*COALESCE(b.sale_price,p.price))/SUM(b.remaining_quantity) FROM "
      "inventory_batches b JOIN products p ON p.id=b.product_id WHERE b.remaining_quantity>0 "
      "AND b.product_id = {p1}");
  auto avg = c.optional(average.in(c), {id}, [](const Row& r) { return r.opt_real(0); });
  if (!avg || !*avg) return std::nullopt;
  return std::round(**avg * 100) / 100;  // std::round: halves away from zero
}

std::optional<Product> product_by_id(DbState& db, const std::string& id, bool priced) {
  return read_only(db, [&](Connection& c) { return priced_product(c, id, priced); });
}

std::optional<Product> stored_product(Connection& c, const std::string& id) { return priced_product(c, id, false); }

std::vector<Product> first_products_by_name(DbState& db, std::int64_t limit) {
  if (limit < 1 || limit > 200) fail("limit must be between 1 and 200");
  return read_only(db, [&](Connection& c) {
    const auto ids = c.list(c.render("SELECT id FROM products WHERE CAST(is_active AS INTEGER) <> 0 ORDER BY LOWER(name), id LIMIT {p1}"),
                            {limit}, [](const Row& r) { return r.text(0); });
    std::vector<Product> out;
    out.reserve(ids.size());
    for (const std::string& id : ids)
      if (auto p = priced_product(c, id, true)) out.push_back(std::move(*p));
    return out;
  });
}

std::optional<Product> product_by_code(DbState& db, const std::string& code) {
  return read_only(db, [&](Connection& c) -> std::optional<Product> {
    const auto id = c.optional(c.render("SELECT MIN(product_id) FROM product_codes WHERE code = {p1}"), {code},
                               [](const Row& r) { return r.opt_text(0); });
    if (!id || !*id) return std::nullopt;
    return priced_product(c, **id, true);
  });
}

std::optional<std::vector<Product>> load_products_by_ids(DbState& db, const std::vector<std::string>& ids) {
  return read_only(db, [&](Connection& c) -> std::optional<std::vector<Product>> {
    if (pos::pos_options_read(c).weighted_average_pricing) return std::nullopt;
    std::vector<Product> out;
    if (c.is_sqlite()) {
      const std::string sql = "SELECT " + std::string(product_select_columns) + " FROM products WHERE id = ?1";
      for (const auto& id : ids) {
        if (auto p = c.optional(sql, {id}, product_from_row)) out.push_back(std::move(*p));
      }
      return out;
    }
    if (ids.empty()) return out;
    // The ids travel as one JSON array text parameter.
    return c.list("SELECT " + std::string(product_select_columns) +
                      " FROM products WHERE id IN (SELECT jsonb_array_elements_text(CAST($1::text AS jsonb)))",
                  {string_list_to_json(ids)}, product_from_row);
  });
}

}  // namespace kr::db
