#include "db/stock/product_cost.h"

namespace kr::stock {

std::optional<double> load_service_cost(db::Connection& c, std::string_view product_id) {
  return c.optional(c.pick("SELECT cost FROM products WHERE id=?1 AND product_type='service'",
                           "SELECT cost FROM products WHERE id=$1 AND product_type='service'"),
                    {product_id}, [](const db::Row& r) { return r.real(0); });
}

double product_cost_fallback(db::Connection& c, std::string_view product_id) {
  // A product that is missing, or whose cost is not a number, is costed at 0.
  // A statement that fails is not: it used to be taken for a cost of 0 on
  // SQLite, and the sale then committed with a wrong cost of goods after a
  // disk error. The failure now ends the caller's transaction like any other.
  return c
      .optional(c.pick("SELECT cost FROM products WHERE id = ?1", "SELECT cost FROM products WHERE id = $1"),
                {product_id},
                [](const db::Row& r) {
                  try {
                    return r.real(0);
                  } catch (const Error&) {
                    return 0.0;
                  }
                })
      .value_or(0.0);
}

}  // namespace kr::stock
