/*
 * Books a delivery onto a purchase order within the caller's transaction. The order is checked
 * first, then the delivered lines are summed per product and added to the order's lines, the
 * receipt is linked, and what is still outstanding over the whole order decides its new status.
 * The link row written here is what purchase_order_is_linked later looks for.
 */
#include "db/purchases/purchase_order_receive.h"

#include <map>

#include "db/error.h"
#include "db/purchases/purchase_amounts.h"

namespace kr::purchases {

// The answer is dropped: the query runs for its row lock, which PostgreSQL holds until the
// transaction ends.
void lock_purchase_order_row(db::Connection& c, const std::string& order_id) {
  if (c.is_postgres()) c.exists("SELECT 1 FROM purchase_orders WHERE id = $1 FOR UPDATE", {order_id});
}

void purchase_order_receive(db::Connection& c, const std::string& order_id, const std::string& purchase_id,
                            const std::optional<std::string>& supplier_id,
                            const std::vector<PurchaseLinePayload>& lines, const std::string& received_at) {
  const auto order = c.optional(
      c.pick("SELECT status,supplier_id FROM purchase_orders WHERE id=?1",
             "SELECT status,supplier_id FROM purchase_orders WHERE id=$1 FOR UPDATE"),
      {order_id}, [](const db::Row& r) { return std::pair{r.text(0), r.text(1)}; });
  if (!order) fail("Commande fournisseur introuvable");
  const std::string& status = order->first;
  if (status != "approved" && status != "sent" && status != "partial")
    fail("Cette commande n'est pas ouverte à la réception");
  // A receipt without a supplier is refused just like one from another supplier.
  if (!supplier_id || *supplier_id != order->second)
    fail("Le fournisseur de la réception ne correspond pas à la commande");

  struct Group {
    double quantity = 0;
    double value = 0;
  };
  // Two lines of one product, 2 at 10 and 3 at 15, become quantity 5 and value 65, a mean cost of
  // 13. The map's key order also makes the order lines get locked in ascending product id.
  std::map<std::string, Group> groups;
  for (const auto& l : lines) {
    const double q = purchase_line_quantity(l);
    auto& g = groups[l.product_id];
    g.quantity += q;
    g.value += q * l.unit_cost;
  }
  const auto line_sql = c.pick(
      "SELECT ordered_quantity,received_quantity FROM purchase_order_lines WHERE order_id=?1 AND product_id=?2",
      "SELECT ordered_quantity,received_quantity,ordered_unit_cost FROM purchase_order_lines "
      "WHERE order_id=$1 AND product_id=$2 FOR UPDATE");
  // The variance accumulates over deliveries while the last cost is overwritten: 4 units at 12
  // against an ordered cost of 10 add 8.
  const std::string update = c.render(
      "UPDATE purchase_order_lines SET received_quantity=received_quantity+{p1},last_received_unit_cost={p2},"
      "price_variance=price_variance+{p1}*({p2}-ordered_unit_cost) WHERE order_id={p3} AND product_id={p4}");
  for (const auto& [product_id, g] : groups) {
    const auto line = c.optional(line_sql, {order_id, product_id},
                                 [](const db::Row& r) { return std::pair{r.real(0), r.real(1)}; });
    if (!line) fail("Le produit " + product_id + " n'est pas commandé");
    // With 10 ordered and 6 received, 4 more pass and 4.5 are refused. Earlier products may
    // already be updated by then, so a refusal relies on the caller's rollback.
    if (line->second + g.quantity - line->first > 0.0001) fail("Réception supérieure au reliquat pour " + product_id);
    c.execute(update, {g.quantity, g.value / g.quantity, order_id, product_id});
  }
  c.execute(c.render("INSERT INTO purchase_order_receipts (order_id,purchase_id,received_at) VALUES ({p1},{p2},{p3})"),
            {order_id, purchase_id, received_at});
  // Read after the updates, over all the order's lines, delivered now or not. The floor at 0 keeps
  // a slight excess on one line from hiding a shortage on another.
  const double outstanding = c.one(
      c.pick("SELECT COALESCE(SUM(MAX(ordered_quantity-received_quantity,0)),0) FROM purchase_order_lines "
             "WHERE order_id=?1",
             "SELECT COALESCE(SUM(GREATEST(ordered_quantity-received_quantity,0)),0) FROM purchase_order_lines "
             "WHERE order_id=$1"),
      {order_id}, [](const db::Row& r) { return r.real(0); });
  const std::string next = outstanding <= 0.0001 ? "closed" : "partial";
  c.execute(c.render("UPDATE purchase_orders SET status={p1},updated_at={p2},closed_at=CASE WHEN {p1}='closed' "
                     "THEN {p2} ELSE NULL END WHERE id={p3}"),
            {next, received_at, order_id});
}

bool purchase_order_is_linked(db::DbState& db, const std::string& purchase_id) {
  return db.run([&](db::Connection& c) {
    return c.exists(c.render("SELECT 1 FROM purchase_order_receipts WHERE purchase_id = {p1}"), {purchase_id});
  });
}

}  // namespace kr::purchases
