#pragma once
// What the sale writers need of the customers: the credit check of a sale
// paid on account and the move of a customer's balance. Both run inside the
// sale writer's transaction; PostgreSQL reads the contact FOR UPDATE, so two
// tills charging one customer queue.
#include <optional>
#include <string>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::contacts {

// Who let a credit sale past the customer's limit.
struct CreditAuthoriser {
  std::string userId;
  std::string userName;
};

struct CreditTerms {
  std::string customer_id;
  std::string due_date;  // "%Y-%m-%d"
  bool limit_overridden = false;
};

// None unless the sale's paymentMethod is exactly "credit". Refusals in
// order: "kr:credit.customer-required", "kr:customer.not-found",
// "kr:customer.not-a-customer", and, with a limit above 0 and no
// authoriser, "kr:credit.limit {"limit":…,"owed":…}" when
// max(max(total,0) − balance, 0) exceeds the limit by more than 0.005.
// The due date is the sale's business date (today in UTC when it does not
// read) plus the customer's payment terms.
std::optional<CreditTerms> credit_customer_check(db::Connection& c, const sales::Sale& sale,
                                                 const std::optional<CreditAuthoriser>& authoriser);

// balance += amount; no check that the contact exists.
void contact_balance_add(db::Connection& c, const std::string& contact_id, double amount);

}  // namespace kr::contacts
