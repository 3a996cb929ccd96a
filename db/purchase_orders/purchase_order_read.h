#pragma once
// Reading purchase orders back in full: the row, its lines with what remains
// to be received, the receipts booked against it, and the three totals
// (ordered, received at the ordered cost, price variance), computed on
// reading and never stored.
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchase_orders/purchase_order_records.h"

namespace kr::purchase_orders {

// One order, on the caller's connection or transaction (no lock taken).
// Refusal: "Commande fournisseur introuvable".
PurchaseOrder purchase_order_detail(db::Connection& c, const std::string& order_id);

// Every order, the most recently created first. Three statements for the
// whole list (orders, lines, receipts), so a long list costs what its rows
// cost; on PostgreSQL they run in one read-only transaction, so the list is
// one consistent picture even while other tills write.
std::vector<PurchaseOrder> purchase_orders_load(db::DbState& db);

}  // namespace kr::purchase_orders
