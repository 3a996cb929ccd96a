/*
 * Handles the part of a credit sale paid on the spot, in three steps called in this order: check
 * the amount without the database, lock the open shift, then book a customer payment once the sale
 * is written. The steps share only the sale and the amount.
 */
#include "db/sales/checkout_deposit.h"

#include <cmath>

#include "db/cash/cash_movements.h"
#include "db/contacts/customer_credit_apply.h"
#include "db/error.h"
#include "db/util/coded_text.h"
#include "db/util/bounds.h"

namespace kr::sales {

namespace {
std::string deposit_movement_id(const Sale& sale) { return "cash-deposit-" + sale.id; }
}  // namespace

void check_checkout_deposit(const Sale& sale, std::optional<double> deposit) {
  if (!deposit) return;
  if (!std::isfinite(*deposit) || *deposit < 0) fail(coded_error("checkout.bad-deposit"));
  require_amount(*deposit);
  // A deposit of 0 passes on any sale; 10 on a cash sale, or on a credit sale without a client, is
  // refused.
  if (*deposit > 0 && (sale.paymentMethod != "credit" || !sale.clientId)) fail(coded_error("checkout.bad-deposit"));
  // The deposit's movement is named after the sale: a name the books take
  // for one of the system's own movements would leave the customer's
  // payment out of them.
  if (*deposit > 0 && cash::system_movement_id(deposit_movement_id(sale)))
    fail("Cet identifiant de mouvement est déjà utilisé");
}

void lock_checkout_deposit(db::Connection& c, const Sale& sale, double deposit) {
  if (!(deposit > 0) || !c.is_postgres()) return;
  // Only the row lock matters, so the result is ignored: with no matching open shift nothing is
  // locked and no error is raised.
  c.exists("SELECT 1 FROM shifts WHERE register_id = $1 AND status = 'open' AND (business_date = $2 OR "
           "business_date = '') ORDER BY opened_at DESC LIMIT 1 FOR UPDATE",
           {sale.registerId.value_or(""), sale.businessDate.value_or("")});
}

void book_checkout_deposit(db::Connection& c, const Sale& sale, double deposit) {
  if (!(deposit > 0)) return;
  contacts::CustomerCreditRequest r;
  r.kind = contacts::CustomerCreditKind::Payment;
  r.contact_id = sale.clientId.value_or("");
  r.user_id = sale.cashierId;
  r.user_name = sale.cashierName;
  r.register_id = sale.registerId.value_or("");
  r.business_date = sale.businessDate.value_or("");
  r.amount = deposit;
  r.movement_id = deposit_movement_id(sale);
  contacts::customer_credit_apply(c, r);
}

}  // namespace kr::sales
