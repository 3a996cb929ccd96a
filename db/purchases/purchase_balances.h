#pragma once
// What a posted invoice keeps beside its receipt row, and what its open
// balance is made of: the stored terms (one JSON payload per purchase, which
// also carries the wholesale prices written to the products), the payments
// allocated to it, the returns against it and their refunds, and the
// supplier credit applied to it. Also the loader of one stored purchase and
// the guard a correction runs before it writes.
//
// Open balance = total − amount paid at reception − allocated payments −
// returns + refunds − credit. A purchase's status is "partial" while that is
// at least 0.005, else "received".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_records.h"

namespace kr::purchases {

struct PurchaseBalanceParts {
  std::string terms_payload;  // "{}" when the purchase has no stored terms
  double allocated_paid = 0;
  double returned_total = 0;
  double refunded_total = 0;
  double allocated_credit = 0;
};

// Stores the terms as the purchase's payload (replacing an earlier one) and
// writes each wholesale price to its product when that product is a line of
// this purchase; others are left alone. A price not finite or negative:
// "Prix de gros invalide". Inside the caller's transaction.
void purchase_terms_save(db::Connection& c, const std::string& purchase_id, const InvoiceTerms& terms);

// An article's prices are the catalogue's: an invoice posted or corrected by
// someone who may not write the catalogue sets none. Refuses with
// kCataloguePriceRefused a line's sale price (`lines`, none for a correction,
// which sets no sale price) or a wholesale price of the terms that differs
// from what the article holds now; a correction may keep the wholesale
// prices its invoice already stored (`stored`). Inside the caller's
// transaction, before it writes.
inline constexpr std::string_view kCataloguePriceRefused = "Modification du catalogue refusée";
void refuse_catalogue_price_changes(db::Connection& c, const std::vector<PurchaseLinePayload>* lines,
                                    const InvoiceTerms& terms, const InvoiceTerms* stored);

PurchaseBalanceParts purchase_balance_parts(db::Connection& c, const std::string& purchase_id);

// The contact an invoice names as its supplier, read for its stored name
// (which may be null): none when no contact holds the id (the invoice
// keeps the name it was sent with). A contact that is not a supplier is
// refused, "Ce contact n'est pas un fournisseur": its balance would take
// the invoice as a customer's debt, or its return as a customer's credit.
struct InvoiceSupplier {
  std::optional<std::string> name;
};
std::optional<InvoiceSupplier> invoice_supplier(db::Connection& c, const std::string& supplier_id);

// The open balance of a loaded purchase (not floored).
double purchase_open_balance(const Purchase& p);

// Fills terms, balance parts, returnable quantities (what remains in the
// batches received with each purchase, per product) and status, in place.
// A stored payload that does not read stops with the reader's text.
void purchase_balances_fill(db::Connection& c, std::vector<Purchase>& purchases);
void purchase_balances_fill(db::DbState& db, std::vector<Purchase>& purchases);

// The stored purchase with this id, with its lines in stored order and its
// balance parts filled; none when there is no such receipt.
std::optional<Purchase> purchase_load(db::Connection& c, const std::string& purchase_id);

// Inside a correction's transaction, before it writes: the stored purchase
// must still be the one the caller loaded. Refusals: "Facture introuvable",
// "La facture a changé. Rechargez-la avant de corriger.", "Cette facture a
// reçu un règlement ou un retour. Rechargez-la.", "Les lignes de la facture
// ont changé. Rechargez-la.". On PostgreSQL the receipt row stays locked.
void purchase_correction_guard(db::Connection& c, const Purchase& loaded);

}  // namespace kr::purchases
