#include "app/sales/sale_events.h"

#include <iostream>

#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/util/clock.h"

namespace kr::app {

void record_sale_events(db::DbState& db, const std::string& sale_id, const std::string& actor_id) {
  try {
    const std::string at = db::domain_event_time_text(kr::now());
    const db::NewDomainEvent events[] = {{db::event_kind::kSaleCreated, sale_id, actor_id},
                                         {db::event_kind::kStockChanged, sale_id, actor_id}};
    if (db.dialect() == db::Dialect::Sqlite) {
      // Both events in one statement: atomic on its own, one commit.
      db.run([&](db::Connection& c) { db::record_domain_events_sqlite(c, events, at); });
    } else {
      db.transact([&](db::Connection& c) {
        db::ensure_domain_events_pg_tx(c);
        db::record_domain_event_pg(c, events[0], at);
        db::record_domain_event_pg(c, events[1], at);
      });
    }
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
