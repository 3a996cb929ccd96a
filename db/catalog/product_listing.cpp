#include "db/catalog/product_listing.h"

#include "db/read/reader.h"

#include <cmath>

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

std::vector<Product> products_with_batch_prices(DbState& db) {
  // The whole catalogue, read beside the tills' writes: a phone pulling it
  // never holds the lock a sale waits for.
  return read_only(db, [](Connection& c) {
    const std::string sql = "SELECT " + std::string(product_select_columns) + " FROM products";
    std::vector<Product> products = c.list(sql, {}, product_from_row);
    if (!pos::pos_options_read(c).weighted_average_pricing) return products;
    const auto averages = batch_weighted_sale_prices(c);
    for (auto& p : products) {
      auto it = averages.find(p.id);
      if (it != averages.end()) p.price = std::round(it->second * 100) / 100;  // std::round: halves away from zero
    }
    return products;
  });
}

std::optional<Product> product_by_id(DbState& db, const std::string& id, bool priced) {
  return read_only(db, [&](Connection& c) -> std::optional<Product> {
    auto p = c.optional(c.render("SELECT " + std::string(product_select_columns) + " FROM products WHERE id = {p1}"),
                        {id}, product_from_row);
    if (!p || !priced || !pos::pos_options_read(c).weighted_average_pricing) return p;
    // The same average as the listing's, for this one product.
    auto avg = c.optional(
        c.render("SELECT SUM(b.remaining_quantity*COALESCE(b.sale_price,p.price))/SUM(b.remaining_quantity) FROM "
                 "inventory_batches b JOIN products p ON p.id=b.product_id WHERE b.remaining_quantity>0 "
                 "AND b.product_id = {p1}"),
        {id}, [](const Row& r) { return r.opt_real(0); });
    if (avg && *avg) p->price = std::round(**avg * 100) / 100;  // std::round: halves away from zero
    return p;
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
