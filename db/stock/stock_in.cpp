/*
 * Writes a receipt as a cost layer and moves the product row to match. receive_stock_batch reads
 * stock, cost and price once, before anything changes, and derives both the layer's remaining
 * quantity and the new average cost from that reading.
 */
#include "db/stock/stock_in.h"

#include <algorithm>
#include <cmath>

#include "db/stock/product_cost.h"

namespace kr::stock {

// 10 in stock at 2 plus 5 received at 5 gives (20 + 25) / 15 = 3. Goods received at no cost leave
// the cost alone; with no stock or no known cost to average against, the incoming unit cost is
// taken whole.
double weighted_average_cost(double stock, double cost, double quantity, double unit_cost) {
  if (quantity <= 0 || unit_cost <= 0) return cost;
  if (stock <= 0 || cost <= 0) return unit_cost;
  return (cost * stock + unit_cost * quantity) / (stock + quantity);
}

std::int64_t insert_stock_layer(db::Connection& c, std::string_view product_id, const StockBatchInput& in,
                                double stock_before, double price) {
  // A stock of -3 receiving 10 leaves 7 in the layer; receiving 2 leaves 0.
  const double remaining = std::max(in.quantity - std::max(-stock_before, 0.0), 0.0);
  const double sale_price = in.sale_price && std::isfinite(*in.sale_price) && *in.sale_price >= 0 ? *in.sale_price : price;
  return c.one(
      c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
               "created_at, supplier_id, buying_mode, total_cost, amount_paid) "
               "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}) RETURNING id"),
      {product_id, in.quantity, remaining, in.unit_cost, sale_price, in.created_at, in.supplier_id, in.buying_mode,
       in.total_cost, in.amount_paid},
      [](const db::Row& r) { return r.i64(0); });
}

std::int64_t receive_stock_batch(db::Connection& c, std::string_view product_id, const StockBatchInput& in) {
  if (load_service_cost(c, product_id)) fail("Un service ne peut pas recevoir de stock");
  struct Product {
    double stock, cost, price;
  };
  const Product p = c.one(c.pick("SELECT stock,cost,price FROM products WHERE id=?1",
                                 "SELECT stock,cost,price FROM products WHERE id=$1 FOR UPDATE"),
                          {product_id}, [](const db::Row& r) { return Product{r.real(0), r.real(1), r.real(2)}; });
  const std::int64_t id = insert_stock_layer(c, product_id, in, p.stock, p.price);
  // The stock rises by the full quantity, so -3 plus 10 ends at 7, the same as the layer's
  // remainder.
  c.execute(c.pick("UPDATE products SET stock = stock + ?1, cost = ?2 WHERE id = ?3",
                   "UPDATE products SET stock = stock + $1, cost = $2 WHERE id = $3"),
            {in.quantity, weighted_average_cost(p.stock, p.cost, in.quantity, in.unit_cost), product_id});
  return id;
}

}  // namespace kr::stock
