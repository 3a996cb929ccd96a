#pragma once
// What follows a committed (or replayed) sale: the two domain events
// ("sales","created") and ("stock","changed"), recorded together (one
// statement on SQLite, one transaction on PostgreSQL) after the sale's own, and the windows' "inventory-update".
// A failure here is logged, never the sale's failure.
#include <string>

#include "app/command/app_handle.h"
#include "db/events/domain_event_kinds.h"
#include "db/frame/db_state.h"

namespace kr::app {

void record_sale_events(db::DbState& db, const std::string& sale_id, const std::string& actor_id);
void emit_inventory_update(App& app);

}  // namespace kr::app
