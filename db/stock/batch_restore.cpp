#include "db/stock/batch_restore.h"
#include "db/stock/fifo_consume.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "db/error.h"
#include "db/stock/batch_time.h"
#include "db/stock/product_cost.h"
#include "db/stock/stock_in.h"
#include "db/util/ids.h"

namespace kr::stock {

namespace {

// A layer of the cost the goods left at: a line's unit cost is its draw's
// cost over its quantity, a division that may move the last bit.
bool same_cost(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// A layer of the product at `cost`, as read for a refund.
struct Layer {
  std::int64_t id;
  double initial, remaining;
  BatchTime time;
};

// The product's layers at `cost` that `which` selects ("remaining_quantity
// > 0": those holding goods; "remaining_quantity < initial_quantity": those
// drawn from), newest first.
std::vector<Layer> layers_at_cost(db::Connection& c, std::string_view product_id, double cost, std::string_view which) {
  const std::string head =
      "SELECT id, initial_quantity, remaining_quantity, unit_cost, created_at FROM inventory_batches WHERE product_id = ";
  const std::string sqlite_sql = head + "?1 AND " + std::string(which), pg_sql = head + "$1 AND " + std::string(which);
  std::vector<Layer> out;
  c.each(c.pick(sqlite_sql, pg_sql), {product_id}, [&](const db::Row& r) {
    if (same_cost(r.real(3), cost)) out.push_back({r.i64(0), r.real(1), r.real(2), batch_time(r.text_view(4))});
  });
  std::sort(out.begin(), out.end(), [](const Layer& a, const Layer& b) {
    if (a.time != b.time) return b.time < a.time;
    return b.id < a.id;
  });
  return out;
}

void set_remaining(db::Connection& c, std::int64_t id, double remaining) {
  c.execute(c.pick("UPDATE inventory_batches SET remaining_quantity = ?1 WHERE id = ?2",
                   "UPDATE inventory_batches SET remaining_quantity = $1 WHERE id = $2"),
            {remaining, id});
}

// A line the customer gave back at the sale, taken back with its ticket:
// the goods leave the shelf again, and the layers with them, so that they
// keep holding what the stock holds. They leave the newest layers of the
// line's cost first, where the ticket put them (the books take them back at
// that cost), the rest oldest first as a sale does.
void take_back_given_line(db::Connection& c, std::string_view product_id, double quantity, double cost) {
  double left = quantity;
  for (const Layer& l : layers_at_cost(c, product_id, cost, "remaining_quantity > 0")) {
    if (!(left > 0)) break;
    const double take = std::min(l.remaining, left);
    set_remaining(c, l.id, std::max(l.remaining - take, 0.0));
    left -= take;
  }
  if (left > 0) (void)draw_layers_fifo(c, product_id, left);
  c.execute(c.pick("UPDATE products SET stock = stock - ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock - $1 WHERE id = $2"),
            {quantity, product_id});
}

struct ShelfProduct {
  double stock, price;
};

// The article the goods come back to. One in the recycle bin has no shelf
// to take them until it is restored: the refund says so rather than fail
// on the layers' key with the database's own words. A line of no article
// (a free-price line, or an article purged from the bin) has no stock to
// come back to: the money moves, the stock does not.
std::optional<ShelfProduct> shelf_product(db::Connection& c, std::string_view product_id) {
  auto p = c.optional(c.render("SELECT stock, price FROM products WHERE id = {p1}"), {product_id},
                      [](const db::Row& r) { return ShelfProduct{r.real(0), r.real(1)}; });
  if (p) return p;
  if (c.exists(c.render("SELECT 1 FROM archived_products WHERE id = {p1}"), {product_id}))
    fail("Cet article a été supprimé : restaurez-le depuis la corbeille");
  return std::nullopt;
}

}  // namespace

void require_goods_can_come_back(db::Connection& c, std::string_view product_id, std::string_view name) {
  if (load_service_cost(c, product_id))
    fail(fmt::format("« {} » est devenu un service : remettez-le en article stocké pour reprendre la marchandise",
                     name));
}

void batches_restore_for_refund(db::Connection& c, std::string_view product_id, double quantity, double unit_cost) {
  if (load_service_cost(c, product_id)) return;
  const std::optional<ShelfProduct> shelf = shelf_product(c, product_id);
  if (!shelf) return;
  const ShelfProduct& p = *shelf;
  const double cost = std::isfinite(unit_cost) && unit_cost > 0 ? unit_cost : 0.0;
  if (quantity < 0) return take_back_given_line(c, product_id, -quantity, cost);
  c.execute(c.pick("UPDATE products SET stock = stock + ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock + $1 WHERE id = $2"),
            {quantity, product_id});
  double left = std::min(quantity, std::max(0.0, p.stock + quantity));
  if (!(left > 0)) return;
  for (const Layer& l : layers_at_cost(c, product_id, cost, "remaining_quantity < initial_quantity")) {
    if (left <= 0) break;
    const double put = std::min(l.initial - l.remaining, left);
    set_remaining(c, l.id, l.remaining + put);
    left -= put;
  }
  if (left <= 1e-9) return;
  StockBatchInput in;
  in.quantity = left;
  in.unit_cost = cost;
  in.buying_mode = "return";
  in.total_cost = left * cost;
  in.created_at = now_timestamp_text();
  insert_stock_layer(c, product_id, in, 0, p.price);
}

}  // namespace kr::stock
