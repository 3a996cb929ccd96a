#include "db/stock/stock_entry.h"

#include "db/events/record_after_commit.h"
#include "db/purchases/purchase_post.h"

namespace kr::stock {

void add_stock_entry(db::DbState& db, const std::string& product_id, double quantity, double unit_cost,
                     const std::optional<std::string>& supplier_id, const std::string& /*buying_mode*/,
                     double total_cost, double amount_paid, const std::string& actor_id,
                     const std::string& actor_name, const std::optional<std::string>& request_id) {
  purchases::PurchaseLinePayload line;
  line.product_id = product_id;
  line.quantity = quantity;
  line.unit_cost = unit_cost;
  purchases::PurchasePostInput in;
  in.supplier_id = supplier_id;
  in.lines = {line};
  in.total = total_cost > 0 ? total_cost : quantity * unit_cost;  // also when total_cost is not a number
  in.amount_paid = amount_paid;
  in.actor_id = actor_id;
  in.actor_name = actor_name;
  // Paid from the safe or the bank: it counts for the invoice and the
  // supplier, but no cash movement is written.
  in.paid_outside_drawer = true;
  if (request_id) in.terms.request_id = *request_id;
  if (purchases::purchase_post(db, std::move(in)).replayed) return;
  db::record_domain_event_after_commit(db, {db::event_kind::kStockReceived, product_id, actor_id});
}

}  // namespace kr::stock
