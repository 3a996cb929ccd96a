#include "db/stock/product_cost.h"

namespace kr::stock {

std::optional<double> load_service_cost(db::Connection& c, std::string_view product_id) {
  return c.optional(c.pick("SELECT cost FROM products WHERE id=?1 AND product_type='service'",
                           "SELECT cost FROM products WHERE id=$1 AND product_type='service'"),
                    {product_id}, [](const db::Row& r) { return r.real(0); });
}

double product_cost_fallback(db::Connection& c, std::string_view product_id) {
  auto read = [&] {
    return c.optional(c.pick("SELECT cost FROM products WHERE id = ?1", "SELECT cost FROM products WHERE id = $1"),
                      {product_id}, [](const db::Row& r) { return r.real(0); })
        .value_or(0.0);
  };
  if (c.is_postgres()) return read();
  try {
    return read();
  } catch (const Error&) {
    return 0.0;
  }
}

}  // namespace kr::stock
