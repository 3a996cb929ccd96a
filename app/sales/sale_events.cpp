#include "app/sales/sale_events.h"

#include <iostream>

#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/util/clock.h"

namespace kr::app {

void record_sale_events(db::DbState& db, const std::string& sale_id, const std::string& actor_id) {
  try {
    const std::string at = db::domain_event_time_text(kr::now());
    db.transact([&](db::Connection& c) {
      const db::NewDomainEvent created{db::event_kind::kSaleCreated, sale_id, actor_id};
      const db::NewDomainEvent stock{db::event_kind::kStockChanged, sale_id, actor_id};
      if (c.is_sqlite()) {
        // Each record creates the journal itself when it is missing.
        db::record_domain_event_sqlite(c, created, at);
        db::record_domain_event_sqlite(c, stock, at);
      } else {
        db::ensure_domain_events_pg_tx(c);
        db::record_domain_event_pg(c, created, at);
        db::record_domain_event_pg(c, stock, at);
      }
    });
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
