#pragma once
// Correcting a posted supplier invoice while nothing is built on it (no
// payment allocated, no return, no supplier credit, no purchase order). The
// receipt's header and lines are rewritten, the purchase's own batches are
// resized to the new quantities, the products' stock and average cost
// follow, and the supplier's balance and lifetime totals move from the old
// figures to the new ones. The amount paid at reception and, when something
// was paid, its method are frozen. The purchase as it stood is kept first
// as the next numbered version. All of it in one transaction.
//
// On PostgreSQL the rows are locked before the first write, in the shared
// order: the closure key of the receipt's day, the receipt (re-read and
// compared with what the caller loaded), both suppliers' contacts
// (ascending), the products (ascending), the purchase's batches.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_records.h"
#include "db/requests/write_requests.h"

namespace kr::purchases {

struct PurchaseCorrectInput {
  std::string purchase_id;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;  // used when the contact is unknown
  std::vector<PurchaseLinePayload> lines;    // the complete new list
  std::optional<std::string> note;
  // "%Y-%m-%d"; none or empty keeps the stored date.
  std::optional<std::string> document_date;
  double discount = 0;
  double amount_paid = 0;  // must equal the stored one
  std::string actor_id;    // the signed-in user
  std::string actor_name;
  InvoiceTerms terms;
  std::optional<std::string> request_id;  // the caller's key for a resend (db/requests)
  // False for a caller who may not write the catalogue: the correction then
  // changes no article's wholesale price (refuse_catalogue_price_changes).
  bool may_set_prices = true;
  // The purchase's `version` as the caller's editor loaded it. Given, the
  // correction is refused when another was kept since: the guard compares
  // the purchase with this correction's own read, which may already be the
  // other's result. None: that read is all that is compared.
  std::optional<std::int64_t> expected_version;
};

// The corrected purchase (its balance parts 0 and no returnable quantities,
// as a fresh posting answers). Refusals before anything is locked: "Date du
// document invalide", the line texts, "Discount and payment must be
// positive amounts", the bounds of db/util/bounds.h, "Discount exceeds the
// purchase total", the landed-cost and invoice-total texts, "Payment
// exceeds the amount due", "Purchase not found", "Une réception liée à une
// commande ne peut pas être corrigée; enregistrez un retour fournisseur puis
// une nouvelle réception", "Cette facture a des règlements ou retours.
// Corrigez-la par un retour, sans modifier son historique.", "Le règlement
// de réception est immuable. Enregistrez un règlement séparé.", "Le mode du
// règlement de réception est immuable"; then in the transaction: the VAT
// period text, the guard's texts (purchase_balances.h), "La facture a
// changé. Rechargez-la avant de corriger." for an expected version that is
// no longer the purchase's, "Product {} does
// not exist", "{name}: la correction ferait passer le stock sous zero",
// "{name}: {sold} unite(s) deja vendues, impossible de descendre a {Q}",
// "Prix de gros invalide", database errors. Nothing of a refusal remains.
db::Written<Purchase> purchase_correct(db::DbState& db, PurchaseCorrectInput input);

// Brings the purchase's batches of one product to the new quantity Q at
// unit cost c. The batches are taken oldest first (created_at, id); what
// was drawn from each (initial − remaining) stays drawn; Q − drawn is
// handed out in that order up to each batch's former remaining quantity,
// the last batch taking any excess. A batch left with nothing, drawn or
// remaining, goes with its link; a product without a batch gets a new one
// (buying mode "unit", no supplier, nothing paid) when Q > 0. Refuses when
// more was drawn than Q allows. `uncovered` units (sold while the stock was
// below zero, and covered by this correction's added quantity) count as
// drawn from the last batch, as a receipt counts them from its new one.
void resize_purchase_line_batches(db::Connection& c, const std::string& purchase_id, const std::string& product_id,
                                  const std::string& name, double quantity, double unit_cost,
                                  const std::string& batch_time, double uncovered = 0);

// Σ remaining × unit cost ÷ Σ remaining over the product's batches that
// hold stock; none when none does.
std::optional<double> remaining_batches_average_cost(db::Connection& c, const std::string& product_id);

}  // namespace kr::purchases
