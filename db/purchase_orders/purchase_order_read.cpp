/*
 * Rebuilds purchase orders from their three tables, either one order by id on the caller's
 * connection or the whole list inside its own transaction. Both paths share the column lists and
 * the row readers, which work by position, then attach lines and receipts to the order they belong
 * to. The totals are summed last, because they are derived from the attached lines.
 */
#include "db/purchase_orders/purchase_order_read.h"

#include <optional>
#include <unordered_map>

#include "db/error.h"

namespace kr::purchase_orders {
namespace {

// read_order_row takes these by position, 0 to 17, so a column added or moved here must be moved
// there too.
constexpr std::string_view kOrderColumns =
    "id,number,supplier_id,supplier_name,status,order_date,expected_date,note,created_at,updated_at,created_by,"
    "created_by_name,approved_at,approved_by,sent_at,closed_at,cancelled_at,cancelled_reason";
// Eight columns read from an offset: the single order selects them from 0, the list from 1, after
// order_id.
constexpr std::string_view kLineColumns =
    "id,product_id,product_name,ordered_quantity,received_quantity,ordered_unit_cost,last_received_unit_cost,"
    "price_variance";

PurchaseOrder read_order_row(const db::Row& r) {
  PurchaseOrder o;
  o.id = r.text(0);
  o.number = r.text(1);
  o.supplier_id = r.text(2);
  o.supplier_name = r.text(3);
  o.status = r.text(4);
  o.order_date = r.text(5);
  o.expected_date = r.opt_text(6);
  o.note = r.text(7);
  o.created_at = r.text(8);
  o.updated_at = r.text(9);
  o.created_by = r.text(10);
  o.created_by_name = r.text(11);
  o.approved_at = r.opt_text(12);
  o.approved_by = r.opt_text(13);
  o.sent_at = r.opt_text(14);
  o.closed_at = r.opt_text(15);
  o.cancelled_at = r.opt_text(16);
  o.cancelled_reason = r.opt_text(17);
  return o;
}

// Columns from `first` on, as kLineColumns lists them.
PurchaseOrderLine read_line_row(const db::Row& r, int first) {
  PurchaseOrderLine l;
  l.id = r.text(first);
  l.product_id = r.text(first + 1);
  l.product_name = r.text(first + 2);
  l.ordered_quantity = r.real(first + 3);
  l.received_quantity = r.real(first + 4);
  // An over-received line counts as nothing left: 10 ordered and 12 received gives 0, not -2.
  const double rest = l.ordered_quantity - l.received_quantity;
  l.remaining_quantity = rest > 0 ? rest : 0;
  l.ordered_unit_cost = r.real(first + 5);
  l.last_received_unit_cost = r.opt_real(first + 6);
  l.price_variance = r.real(first + 7);
  return l;
}

// Adds onto fields that start at 0, so it must run once per order, after the lines are in. A line
// of 10 at 2.5 with 4 received adds 25 to the ordered total and 10 to the received one.
void add_totals(PurchaseOrder& o) {
  for (const auto& l : o.lines) {
    o.ordered_total += l.ordered_quantity * l.ordered_unit_cost;
    o.received_total_at_order_cost += l.received_quantity * l.ordered_unit_cost;
    o.price_variance += l.price_variance;
  }
}

}  // namespace

// Because it reads on the caller's connection, a save or transition sees its own uncommitted
// changes here.
PurchaseOrder purchase_order_detail(db::Connection& c, const std::string& order_id) {
  auto order = c.optional(c.render("SELECT " + std::string(kOrderColumns) + " FROM purchase_orders WHERE id={p1}"),
                          {order_id}, read_order_row);
  if (!order) fail("Commande fournisseur introuvable");
  order->lines = c.list(
      c.render("SELECT " + std::string(kLineColumns) + " FROM purchase_order_lines WHERE order_id={p1} ORDER BY line_no"),
      {order_id}, [](const db::Row& r) { return read_line_row(r, 0); });
  order->receipt_ids =
      c.list(c.render("SELECT purchase_id FROM purchase_order_receipts WHERE order_id={p1} ORDER BY received_at"),
             {order_id}, [](const db::Row& r) { return r.text(0); });
  add_totals(*order);
  // Returning *order plainly would copy the record with its lines; the move hands them over.
  return std::move(*order);
}

std::vector<PurchaseOrder> purchase_orders_load(db::DbState& db) {
  return db.transact([](db::Connection& c) {
    std::vector<PurchaseOrder> orders =
        c.list("SELECT " + std::string(kOrderColumns) + " FROM purchase_orders ORDER BY created_at DESC", {},
               read_order_row);
    // Maps each id to its index in the list. The vector is not resized after this, so the pointers
    // taken into it below stay valid.
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) at.emplace(orders[i].id, i);
    // Rows come grouped by order: the order of the previous row is looked up
    // again only when the id changes.
    std::optional<std::string> current;
    PurchaseOrder* owner = nullptr;
    auto owner_of = [&](std::string_view order_id) {
      if (!current || order_id != *current) {
        current = std::string(order_id);
        const auto it = at.find(*current);
        // Null when the row's order is not in the list; the callers then skip the row.
        owner = it == at.end() ? nullptr : &orders[it->second];
      }
      return owner;
    };
    c.each("SELECT order_id," + std::string(kLineColumns) + " FROM purchase_order_lines ORDER BY order_id,line_no",
           {}, [&](const db::Row& r) {
             if (auto* o = owner_of(r.text_view(0))) o->lines.push_back(read_line_row(r, 1));
           });
    current.reset();
    c.each("SELECT order_id,purchase_id FROM purchase_order_receipts ORDER BY order_id,received_at", {},
           [&](const db::Row& r) {
             if (auto* o = owner_of(r.text_view(0))) o->receipt_ids.push_back(r.text(1));
           });
    // Waits until the line pass is over, since the sums need complete lines.
    for (auto& o : orders) add_totals(o);
    return orders;
  });
}

}  // namespace kr::purchase_orders
