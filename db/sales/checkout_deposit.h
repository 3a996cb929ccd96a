#pragma once
// The part of a credit sale that the customer pays at once, booked inside
// the checkout's own transaction: a customer payment (the balance comes up
// by the deposit, the drawer takes it as "cash-deposit-<sale id>", the
// cashier's session expects it). Booked with the sale, it can be neither
// lost when a later call fails nor booked twice when one is retried.
#include <optional>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::sales {

// The checks made before any database access: none or 0 passes; a deposit
// that is not finite, below 0, or above 0 on a sale that is not on a
// customer's account is refused "kr:checkout.bad-deposit".
void check_checkout_deposit(const Sale& sale, std::optional<double> deposit);

// On PostgreSQL the register's open shift row of the sale's day, taken
// before the sale's session, customer and products so the deposit's own
// locks come in the shared order. Nothing for a deposit of 0.
void lock_checkout_deposit(db::Connection& c, const Sale& sale, double deposit);

// After the sale is written: the payment of `deposit` (above 0) against
// what the sale left the customer owing. Refusals are those of the customer
// payment ("kr:credit.nothing-owed", "kr:credit.settle-too-much", ...); the
// caller's transaction then refuses the whole checkout.
void book_checkout_deposit(db::Connection& c, const Sale& sale, double deposit);

}  // namespace kr::sales
