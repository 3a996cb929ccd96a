#pragma once
// Goods of one posted invoice sent back to the supplier who delivered them,
// in one transaction: the return and its lines, the quantities taken out of
// that invoice's own batches (oldest first) and out of stock, the supplier's
// balance and lifetime purchases lowered by the return's total, and an
// optional refund (cash into the drawer of the terms' register and day,
// cheque or transfer) that takes back part of it.
//
// A returned unit is worth what the invoice charged for it, tax included and
// after the invoice's discount, whatever unit cost the caller typed.
//
// On PostgreSQL every lock is taken before the first write, in the shared
// order: the closure keys of the days written (the posting day, the cash
// day), the register key, the shift and the drawer's session (cash refund),
// the source invoice, the supplier's contact, the products, the invoice's
// batches.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_list_records.h"
#include "db/requests/write_requests.h"

namespace kr::purchases {

struct PurchaseReturnInput {
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;  // used when the contact is unknown
  std::vector<PurchaseLinePayload> lines;
  std::optional<std::string> note;
  std::optional<std::string> document_date;  // "%Y-%m-%d"; none or empty: created_at's UTC date
  std::optional<std::string> source_purchase_id;
  std::string actor_id;  // the signed-in user
  std::string actor_name;
  double refund_amount = 0;
  InvoiceTerms terms;  // payment_method is the refund's; register and day for cash
  std::optional<std::string> request_id;  // the caller's key for a resend (db/requests)
  // The terms' day is the register's at this try, not one the caller sent:
  // it is no part of what a resend is compared by.
  bool day_from_register = false;
};

// The lines with each unit cost replaced by the invoice's effective unit
// cost of that product. Refusals: "Choisissez la facture d'origine du
// retour", the no-row text of an unknown invoice, "Le fournisseur ne
// correspond pas à la facture d'origine", "Quantité supérieure au reliquat
// retournable de la facture" (product not on the invoice, or the return's
// running quantity of a product above what the invoice still allows by more
// than 0.0001). Locks the invoice row on PostgreSQL.
std::vector<PurchaseLinePayload> purchase_return_check(db::Connection& c,
                                                       const std::optional<std::string>& source_purchase_id,
                                                       const std::optional<std::string>& supplier_id,
                                                       std::vector<PurchaseLinePayload> lines);

// Takes `quantity` out of the invoice's batches of the product, oldest
// first, links each batch touched to the return and lowers the product's
// stock. "Le stock restant de cette réception est insuffisant" when those
// batches hold less.
void purchase_return_batches_consume(db::Connection& c, const std::string& return_id,
                                     const std::string& source_purchase_id, const std::string& product_id,
                                     double quantity);

// Nothing for a refund of 0. Refusals: "Remboursement supérieur au montant
// du retour" (negative, not finite, or above the total by more than 0.005),
// "Un remboursement nécessite un fournisseur", "Choisissez le mode de
// remboursement", the cash texts of purchase_cash.h.
void purchase_refund_record(db::Connection& c, const std::string& return_id, double return_total,
                            double refund_amount, const InvoiceTerms& terms,
                            const std::optional<std::string>& supplier_id, const std::string& user_id,
                            const std::string& user_name);

// Refusals before the transaction: "A return must contain at least one
// item", "Return lines require a product, a positive quantity, and a valid
// cost", the bounds, "Date du document invalide". Then, in order: the VAT
// period, the check above, "Product {} does not exist", "{}: seulement {}
// en stock, retour de {} impossible", the batches, the refund, the day
// guard. Nothing of a refused return remains. With a request id: its
// refusals after the date; sent again, the first return (`again`) and
// nothing written.
db::Written<PurchaseReturn> purchase_return_post(db::DbState& db, PurchaseReturnInput input);

}  // namespace kr::purchases
