#pragma once
// Creating and editing purchase orders, and moving them through their life
// (approve, send, cancel). Orders are numbered "PO-<year>-<sequence>", the
// sequence restarting each UTC year and never reused.
//
// Locks on PostgreSQL, keys before rows: a save takes the one save key
// (every save, so two tills numbering new orders queue instead of
// deadlocking on a table lock), then the order row, then writes its lines; a
// transition locks the order row. Neither locks products. Both read the
// order back before COMMIT, so a committed change always answers its order.
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/purchase_orders/purchase_order_records.h"

namespace kr::purchase_orders {

// Creates a draft (the input's id when given, else a new "po-" id) or
// rewrites an existing draft, replacing all its lines; `created_by` and
// `created_by_name` are written only on creation. Refusals, checked in this
// order before the database is touched: kTooManyDocumentLines past 2000
// lines, "Un fournisseur est requis", "La
// commande requiert une date et au moins une ligne", "Chaque ligne requiert
// un produit, une quantité positive et un coût valide", "Un produit ne peut
// apparaître qu'une fois sur une commande", the quantity and amount bounds;
// then "Fournisseur introuvable", "Une commande approuvée ne peut plus être
// modifiée", "Produit {} introuvable".
PurchaseOrder purchase_order_upsert(db::DbState& db, const PurchaseOrderInput& input, const std::string& created_by,
                                    const std::string& created_by_name);

// "approve" (from draft; writes approved_by = actor_id), "send" (from
// approved), "cancel" (from draft, approved, sent or partial; a reason that
// is not blank, stored as given). Refusals: "Commande fournisseur
// introuvable", "Transition {action} impossible depuis l'état {status}", "Le
// motif d'annulation est requis".
PurchaseOrder purchase_order_transition_apply(db::DbState& db, const std::string& id, const std::string& action,
                                              const std::string& actor_id, const std::optional<std::string>& reason);

}  // namespace kr::purchase_orders
