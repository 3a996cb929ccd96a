#pragma once
// Moving a cash sale onto a customer's account after the fact: the customer
// takes the goods now and pays later, possibly handing over part of the
// money at once. Given the whole amount, only the customer is attached.
#include <optional>
#include <string>

#include "db/contacts/customer_credit.h"
#include "db/frame/db_state.h"
#include "db/sales/sale.h"

namespace kr::sales {

struct OnAccountRequest {
  std::string saleId;
  std::string customerId;
  std::string userId;    // the signed-in caller
  std::string userName;
  double received = 0;
};

// What the sale and the amount received allow (no database access,
// tolerance 0.005): attach the customer only, or credit `new_total`.
struct OnAccountOutcome {
  bool attach_only = false;
  double new_total = 0;
};
// Refusals in order: "on-account.return", "on-account.not-cash",
// "on-account.has-return", "on-account.negative-received",
// "on-account.received-over-total" {"total"}, "on-account.same-customer",
// "on-account.stamp-duty-gap" {"total","withoutStamp"}.
OnAccountOutcome on_account_outcome(const Sale& sale, const std::string& customer_id, double received);

// In one transaction: the sale must exist ("sale.not-found") and pass the
// checks above, have an open work session ("on-account.no-open-session" and
// the session's refusals), carry no issued invoice ("on-account.invoiced"),
// and the contact must be a client ("customer.not-found",
// "customer.not-a-customer"). A credit outcome takes the sale's whole cash
// back out of the drawer ("cash-on-account-<id>"), counts the sale at its
// total without stamp duty, debits the customer, records the terms (the
// credit check's refusals pass) and books what was received as a payment
// ("cash-on-account-paid-<id>"). Returns the sale as written.
Sale sale_on_account_post(db::DbState& db, const OnAccountRequest& req,
                          const std::optional<contacts::CreditAuthoriser>& authoriser);

}  // namespace kr::sales
