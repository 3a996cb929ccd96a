/*
 * Rewrites the product_units rows of one sale from scratch: it frees what the sale held, then
 * claims each serial again under the sale's current lines. Because the release comes first,
 * writing the same sale twice ends in the same state. The number of rows each statement changed
 * decides whether a serial was claimed, had to be created, or belongs to a sale already.
 */
#include "db/stock/unit_marking.h"

#include <algorithm>

#include "db/stock/product_unit.h"

namespace kr::stock {

UnitSale unit_sale_of(const sales::Sale& sale) {
  UnitSale out;
  out.id = sale.id;
  out.timestamp = sale.timestamp;
  out.client_id = sale.clientId;
  out.refunded_items = sale.refundedItems;
  // A sale that carries no refund flag counts as not refunded.
  out.fully_refunded = sale.fullyRefunded.value_or(false);
  out.lines.reserve(sale.items.size());
  for (const auto& item : sale.items)
    out.lines.push_back(UnitSaleLine{item.id, item.name, item.quantity, item.serials, item.warrantyUntil});
  return out;
}

void mark_units_sold(db::Connection& c, const UnitSale& sale) {
  // Refunded lines count here too, so a refund still reaches the release below.
  const bool any_serial =
      std::any_of(sale.lines.begin(), sale.lines.end(), [](const UnitSaleLine& l) { return !l.serials.empty(); });
  if (!any_serial) return;

  // Without this release, the sale's own units would still be 'sold' at its next write, and the
  // claim below would fail on them.
  c.execute(c.pick("UPDATE product_units SET status='in_stock', sale_id=NULL, sold_at=NULL, customer_name=NULL, "
                   "warranty_until=NULL WHERE sale_id=?1",
                   "UPDATE product_units SET status='in_stock', sale_id=NULL, sold_at=NULL, customer_name=NULL, "
                   "warranty_until=NULL WHERE sale_id=$1"),
            {sale.id});
  std::optional<std::string> customer;
  if (sale.client_id)
    customer = c.optional(c.pick("SELECT name FROM contacts WHERE id=?1", "SELECT name FROM contacts WHERE id=$1"),
                          {*sale.client_id}, [](const db::Row& r) { return r.text(0); });
  // After a full refund the release was all there was to do; the units stay in stock.
  if (sale.fully_refunded) return;

  auto refunded = [&](const std::string& id) {
    return sale.refunded_items &&
           std::find(sale.refunded_items->begin(), sale.refunded_items->end(), id) != sale.refunded_items->end();
  };
  for (const UnitSaleLine& line : sale.lines) {
    // Written as a negation so that a NaN quantity is skipped as well.
    if (!(line.quantity > 0) || refunded(line.product_id)) continue;
    for (const std::string& raw : line.serials) {
      const std::string serial = normalize_serial(raw);
      if (serial.empty()) continue;
      // The catalogue's current name wins; the name on the sale line serves when the product row
      // is gone.
      const std::string name =
          c.optional(c.pick("SELECT name FROM products WHERE id=?1", "SELECT name FROM products WHERE id=$1"),
                     {line.product_id}, [](const db::Row& r) { return r.text(0); })
              .value_or(line.name);
      // Both statements below share this numbering; the insert uses p5 twice, as received_at and
      // as sold_at.
      const std::vector<db::Value> params{line.product_id, serial,          name,
                                          sale.id,         sale.timestamp,  customer,
                                          line.warranty_until};
      std::int64_t n = c.execute(
          c.render("UPDATE product_units SET status='sold', product_name={p3}, sale_id={p4}, sold_at={p5}, "
                   "customer_name={p6}, warranty_until={p7} WHERE product_id={p1} AND serial={p2} AND status='in_stock'"),
          params);
      // No row changed means the serial is either unknown or not in stock. The insert tells them
      // apart: an unknown serial is created as sold, an existing row makes it change nothing. A
      // serial listed twice in one sale succeeds the first time, then gets 0 from both statements
      // and fails.
      if (n == 0)
        n = c.execute(c.render("INSERT INTO product_units (product_id, serial, product_name, status, received_at, "
                               "sale_id, sold_at, customer_name, warranty_until) "
                               "VALUES ({p1}, {p2}, {p3}, 'sold', {p5}, {p4}, {p5}, {p6}, {p7}) "
                               "ON CONFLICT (product_id, serial) DO NOTHING"),
                      params);
      if (n == 0) fail(serial + " est déjà vendu : il ne peut pas l'être deux fois");
    }
  }
}

}  // namespace kr::stock
