/*
 * Announces a sale that is already stored: two domain events through the database, and one event
 * on the app's own channel.
 */
#include "app/sales/sale_events.h"

#include <iostream>

#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/util/clock.h"

namespace kr::app {

void record_sale_events(db::DbState& db, const std::string& sale_id, const std::string& actor_id) {
  try {
    // Both events carry the sale's id, the stock one too, so its reader must go through the sale
    // to learn which articles moved.
    const db::NewDomainEvent events[] = {{db::event_kind::kSaleCreated, sale_id, actor_id},
                                         {db::event_kind::kStockChanged, sale_id, actor_id}};
    db::record_domain_events_after_commit(db, events);
  } catch (const std::exception& e) {
    std::cerr << db::kCommandEventFailure << e.what() << "\n";
  }
}

void emit_inventory_update(App& app) {
  try {
    app.events().emit("inventory-update", "null");
  } catch (...) {
  }
}

}  // namespace kr::app
