#pragma once
// Posting a supplier invoice (a purchase receipt) in one transaction: the
// receipt row, one inventory batch per line at its cost plus its share of
// the landed charges (stock and weighted-average cost moved), the optional
// new sale price with its price-journal row, the lines and their batch
// links, the receipt against a purchase order, the supplier's balance and
// lifetime totals, the stored terms with their wholesale prices, the cash
// paid at reception and the removal of the draft the invoice came from.
// Nothing of a refused posting remains.
//
// Every path that records goods bought goes through here: the purchase
// screen, the LAN route, and the stock entry, which posts a one-line
// purchase with default terms paid outside the till (`paid_outside_drawer`).
//
// Idempotent by the terms' request id: a request id already posted answers
// that purchase as it is now, and nothing is written. On PostgreSQL the
// locks are taken before any write in the shared order: the closure keys of
// the days written (the posting day, the cash day), the register key (cash
// only), the request key, then the shift and the drawer's session, the
// order row, the supplier's contact row, the line products (ascending).
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/purchases/purchase_records.h"

namespace kr::purchases {

struct PurchasePostInput {
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;  // used when the contact is unknown
  std::vector<PurchaseLinePayload> lines;
  double total = 0;  // the total the caller shows: checked, not stored
  std::optional<std::string> note;
  std::optional<std::string> document_date;  // "%Y-%m-%d"; empty counts as none
  double discount = 0;
  double amount_paid = 0;  // paid at reception
  std::string actor_id;    // the signed-in user, never the caller's payload
  std::string actor_name;
  InvoiceTerms terms;
  // The amount was paid from somewhere else than this till's drawer (a stock
  // entry paid from the safe or the bank): it counts for the invoice and the
  // supplier, but no cash movement is written and no payment method is asked.
  bool paid_outside_drawer = false;
  // False for a caller who may not write the catalogue: the invoice then
  // changes no article's sale or wholesale price (refuse_catalogue_price_changes).
  bool may_set_prices = true;
};

struct PurchasePostResult {
  Purchase purchase;
  bool replayed = false;  // the request id had been posted: nothing written
};

// Refusals, in order: "Date du document invalide"; "A purchase must contain
// at least one item"; "Purchase items require a product, a positive
// quantity, and a valid cost"; "Discount and payment must be positive
// amounts"; the bounds of db/util/bounds.h; "Discount exceeds the purchase
// total"; the landed-cost texts (landed_cost.h); the invoice-total texts
// (purchase_amounts.h); "Payment exceeds the amount due"; "Purchase total
// does not match its line items"; "Choisissez le mode de règlement de la
// réception"; then inside the transaction: the VAT-period text, "Product {}
// does not exist", "Un service ne peut pas recevoir de stock", the order's
// texts (purchase_order_receive.h), "Prix de gros invalide", the cash texts
// (purchase_cash.h), the day guard, database errors.
PurchasePostResult purchase_post(db::DbState& db, PurchasePostInput input);

// The current UTC time as RFC 3339 with "+00:00" and 0, 3, 6 or 9 digits of
// fraction, as few as its non-zero digits need (receipts, orders).
std::string purchase_timestamp_text();

}  // namespace kr::purchases
