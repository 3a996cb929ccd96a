#include "db/stock/fifo_consume.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "db/stock/batch_restore.h"
#include "db/stock/batch_time.h"
#include "db/stock/product_cost.h"

namespace kr::stock {

double batches_consume_fifo(db::Connection& c, std::string_view product_id, double quantity) {
  if (auto service_cost = load_service_cost(c, product_id)) return quantity * *service_cost;
  return batches_consume_fifo_goods(c, product_id, quantity);
}

double batches_consume_fifo_goods(db::Connection& c, std::string_view product_id, double quantity) {
  if (quantity < 0) {
    const double back = std::fabs(quantity);
    batches_restore_for_refund(c, product_id, back);
    return -(product_cost_fallback(c, product_id) * back);
  }

  struct Open {
    std::int64_t id;
    double remaining, unit_cost;
    BatchTime time;
  };
  std::vector<Open> open = c.list(
      c.pick("SELECT id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
             "WHERE product_id = ?1 AND remaining_quantity > 0",
             "SELECT id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
             "WHERE product_id = $1 AND remaining_quantity > 0"),
      {product_id}, [](const db::Row& r) { return Open{r.i64(0), r.real(1), r.real(2), batch_time(r.text_view(3))}; });
  std::sort(open.begin(), open.end(), [](const Open& a, const Open& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.id < b.id;
  });

  double left = quantity;
  double cost = 0;
  for (const Open& b : open) {
    if (left <= 0) break;
    const double take = std::min(b.remaining, left);
    c.execute(c.pick("UPDATE inventory_batches SET remaining_quantity = ?1 WHERE id = ?2",
                     "UPDATE inventory_batches SET remaining_quantity = $1 WHERE id = $2"),
              {b.remaining - take, b.id});
    left -= take;
    cost += b.unit_cost * take;
  }
  if (left > 0) cost += left * product_cost_fallback(c, product_id);
  c.execute(c.pick("UPDATE products SET stock = stock - ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock - $1 WHERE id = $2"),
            {quantity, product_id});
  return cost;
}

}  // namespace kr::stock
