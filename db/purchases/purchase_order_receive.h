#pragma once
// Booking a supplier delivery against the purchase order it fulfils: the
// delivered quantities and price differences added to the order's lines, the
// receipt linked to the order, and the order moved to "partial" or "closed".
// Also whether a receipt is linked to an order (a linked receipt cannot be
// corrected).
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_records.h"

namespace kr::purchases {

// Inside the posting's transaction, after the receipt and its lines are
// written (the link references the receipt). Lines of one product are merged
// first: received quantity Q and mean unit cost V / Q. Refusals:
// "Commande fournisseur introuvable", "Cette commande n'est pas ouverte à la
// réception" (not approved, sent or partial), "Le fournisseur de la
// réception ne correspond pas à la commande", "Le produit {} n'est pas
// commandé", "Réception supérieure au reliquat pour {}" (more than 0.0001
// above what remains). On PostgreSQL the order row, then each order line,
// stay locked until the caller's transaction ends.
void purchase_order_receive(db::Connection& c, const std::string& order_id, const std::string& purchase_id,
                            const std::optional<std::string>& supplier_id,
                            const std::vector<PurchaseLinePayload>& lines, const std::string& received_at);

// PostgreSQL: the order row locked ahead of the posting's other row locks
// (nothing on SQLite, or for an order that does not exist).
void lock_purchase_order_row(db::Connection& c, const std::string& order_id);

bool purchase_order_is_linked(db::DbState& db, const std::string& purchase_id);

}  // namespace kr::purchases
