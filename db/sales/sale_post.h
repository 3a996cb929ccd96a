#pragma once
// Recording a finished sale in one transaction: the cashier's work session,
// the customer's credit, every line priced against stock (services costed,
// goods drawn from their batches oldest first), the customer's balance, the
// sale row, its credit terms, the drawer's cash movement and the session's
// totals. Nothing of a refused sale remains.
//
// Both writers are idempotent by the sale id: a stored sale with the same
// content (sale_same_content) is answered as it is stored, with nothing
// written; a different sale under a stored id is refused with
// "kr:checkout.attempt-reused". On PostgreSQL the locks are taken in the
// shared order: the business day's key, the register's session key (the
// checkout), the attempt's key, then the work session, the source
// document, the customer, the products (ascending id) and their batches.
#include <optional>
#include <string>

#include "db/cash/cash_records.h"
#include "db/contacts/customer_credit.h"
#include "db/frame/db_state.h"
#include "db/pos_options/pos_options.h"
#include "db/registers/register_sessions.h"
#include "db/sales/line_pricing.h"
#include "db/sales/sale.h"

namespace kr::sales {

// The quick sale, the LAN sale route and the phone intake. Refusals (codes
// after "kr:"): checkout.total-changed (non-finite amounts),
// checkout.attempt-reused, session.required / ended / counting,
// credit.customer-required, customer.not-found, customer.not-a-customer,
// credit.limit, stock.insufficient, stock.confirm-required,
// session.missing; plain texts "Sale requires an id", the VAT-period and
// serial messages, database errors. On success `sale` carries the line
// costs and stockTracked flags (or is the stored sale on a replay).
// Returns true for a replay. With `pricing`, the lines and the ticket
// discount are checked against the articles and those rights
// (line_pricing.h); without, the prices are taken as sent. Either way each
// line of an article takes the article's VAT rate, and refund state is
// never taken from the caller. With `authoriser`, a sale on account may pass
// the customer's credit limit, and its terms name who let it (the caller
// has checked that right). With `settled_if_open`, the quote, order or
// repair ticket the sale was made from is settled by it in the same
// transaction when it is still open (settle_source_document_if_open).
// With `sold_lines` (the lines of the sale the goods given back were sold
// on), a line of a negative quantity keeps the VAT rate its article was
// sold at there.
bool sale_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash, bool confirmed_no_stock,
               const std::optional<PricingRights>& pricing = std::nullopt,
               const std::optional<contacts::CreditAuthoriser>& authoriser = std::nullopt,
               const std::optional<std::string>& settled_if_open = std::nullopt,
               const std::vector<SaleItem>* sold_lines = nullptr);

struct CheckoutExtras {
  registers::RegisterSessionState till_state;
  std::optional<contacts::CreditAuthoriser> authoriser;
  std::optional<std::string> source_document_id;
  bool confirmed_no_stock = false;
  double deposit = 0;  // paid at once on a credit sale (checkout_deposit.h)
  // The POS options the caller already read for this checkout (stamp duty):
  // the stock rules use the same ones instead of reading them again.
  std::optional<pos::PosOptions> options;
  // The caller's rights over prices; none leaves the prices unchecked.
  std::optional<PricingRights> pricing;
};

// The register checkout: the same steps plus the source document, the
// credit override, the six-column credit terms and the till's state, all in
// the one transaction. "Checkout requires a sale id" for a blank id.
// Returns true for a replay.
bool checkout_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash,
                   const CheckoutExtras& extras);

// The sale a till already recorded under `sent`'s id: the same content and
// cashier, from `register_id`, with `deposit` taken beside it. A sale sent
// again after a lost reply is answered with it before the day and the
// drawer are checked: the day it was made in may have closed since, or the
// drawer been counted, and the sale is still what was done. Nothing when no
// such sale is stored; the checks and the writer then judge the sale.
std::optional<Sale> recorded_sale_of(db::DbState& db, const Sale& sent, std::string_view register_id,
                                     double deposit);

}  // namespace kr::sales
