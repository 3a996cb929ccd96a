#include "db/stock/batch_restore.h"

#include <algorithm>
#include <vector>

#include "db/stock/batch_time.h"
#include "db/stock/product_cost.h"

namespace kr::stock {

void batches_restore_for_refund(db::Connection& c, std::string_view product_id, double quantity) {
  if (load_service_cost(c, product_id)) return;
  const double stock_before =
      c.optional(c.pick("SELECT stock FROM products WHERE id = ?1", "SELECT stock FROM products WHERE id = $1"),
                 {product_id}, [](const db::Row& r) { return r.real(0); })
          .value_or(0.0);
  c.execute(c.pick("UPDATE products SET stock = stock + ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock + $1 WHERE id = $2"),
            {quantity, product_id});
  double left = std::min(quantity, std::max(0.0, stock_before + quantity));
  if (left <= 0) return;

  struct Drawn {
    std::int64_t id;
    double initial, remaining;
    BatchTime time;
  };
  std::vector<Drawn> drawn = c.list(
      c.pick("SELECT id, initial_quantity, remaining_quantity, created_at FROM inventory_batches "
             "WHERE product_id = ?1 AND remaining_quantity < initial_quantity",
             "SELECT id, initial_quantity, remaining_quantity, created_at FROM inventory_batches "
             "WHERE product_id = $1 AND remaining_quantity < initial_quantity"),
      {product_id}, [](const db::Row& r) { return Drawn{r.i64(0), r.real(1), r.real(2), batch_time(r.text_view(3))}; });
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    if (a.time != b.time) return b.time < a.time;
    return b.id < a.id;
  });
  for (const Drawn& d : drawn) {
    if (left <= 0) break;
    const double put = std::min(d.initial - d.remaining, left);
    c.execute(c.pick("UPDATE inventory_batches SET remaining_quantity = ?1 WHERE id = ?2",
                     "UPDATE inventory_batches SET remaining_quantity = $1 WHERE id = $2"),
              {d.remaining + put, d.id});
    left -= put;
  }
}

}  // namespace kr::stock
