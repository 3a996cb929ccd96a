#pragma once
// The one place where cash changes hands against a customer's balance, as
// the body that runs inside a caller's own transaction: a payment of what
// the customer owes, a payout of their credit, or a deposit on account. It
// moves the balance, writes the drawer's cash movement and, when the user
// has an active work session on that register, its expected cash.
#include <optional>
#include <string>

#include "db/cash/cash_records.h"
#include "db/contacts/contact.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::contacts {

enum class CustomerCreditKind { Payment, Payout, Deposit };

struct CustomerCreditRequest {
  std::optional<std::string> note;  // none: "kr:note.<kind> {"name":…}"
  std::string contact_id;
  std::string user_id;
  std::string user_name;
  std::string register_id;
  std::string business_date;
  double amount = 0;
  std::optional<std::string> movement_id;  // none: "cash-<ms>-<suffix>"
  CustomerCreditKind kind = CustomerCreditKind::Payment;
  // The caller's key for a resend (db/requests), honoured by
  // customer_credit_transaction: sent again, the first outcome (`already`).
  std::optional<std::string> request_id;
  // Taken on a phone: the cash is in its taker's hand, so it counts in the
  // taker's own drawer session on the register, if any, never in another
  // cashier's.
  bool takers_session_only = false;
};

struct CustomerCreditOutcome {
  Contact contact;  // as written back, with its new balance
  cash::CashMovement movement;
  // The request's own movement id was booked already, as this same payment:
  // nothing was written; `movement` is the stored one.
  bool already = false;
};

// The checks made before any database access: "Settlement amount must be
// positive", then "Register and business date are required".
void credit_move_validate(const CustomerCreditRequest& r);
void credit_amount_validate(double amount);

// What the contact's account allows of this kind and amount: the kind's
// coded refusal when the contact is no client or reseller or has less than
// half a cent available, the "too much" one above what is available.
void customer_credit_check(const Contact& contact, CustomerCreditKind kind, double amount);

// Refusals in order: the validation above, "kr:day.required" (no open
// business day), "Contact not found", the kind's coded
// refusal when nothing is available or the contact is not a client or
// reseller ("credit.nothing-owed", "credit.nothing-to-pay-back",
// "credit.deposit-not-allowed"), and an amount more than 0.01 above what is
// available ("credit.settle-too-much" / "credit.payout-too-much" with
// {"available":…}).
//
// A movement id given by the caller is looked up first, never replaced: an
// "add" of that contact within 0.01 of the amount is the same payment sent
// again (`already`, nothing written); anything else under that id is
// "kr:checkout.attempt-reused".
//
// PostgreSQL takes its locks in the order every cash writer follows: the
// day's closure key (shared), the movement id's key, the register's open
// shift, the user's work session, then the contact (a repair deposit locks
// its ticket between the session and the contact).
CustomerCreditOutcome customer_credit_apply(db::Connection& c, const CustomerCreditRequest& r);

// The locks before the contact, for a caller that must lock a row of its
// own between them and the contact (the repair deposit): the body takes
// them again at no cost. Nothing on SQLite.
void customer_credit_lock_cash_rows(db::Connection& c, const CustomerCreditRequest& r);

}  // namespace kr::contacts

namespace kr::contacts {
// The whole operation in its own transaction: validation first (no
// database access), then the body.
CustomerCreditOutcome customer_credit_transaction(db::DbState& db, const CustomerCreditRequest& r);
}  // namespace kr::contacts
