/*
 * Decides whether a sale on account may go through and by which day it must be paid, and moves a
 * customer's balance. The check reads the contact once, tests its type and then its limit, and
 * hands back the terms without changing a row; the balance move is a separate statement that the
 * caller issues. A positive balance is credit the customer holds, a negative one is debt.
 */
#include "db/contacts/customer_credit.h"

#include <algorithm>
#include <chrono>

#include "db/error.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"
#include "db/util/date_format.h"

namespace kr::contacts {
namespace {

struct Contact {
  std::string type;
  double balance = 0;
  double credit_limit = 0;
  std::int64_t terms_days = 0;
};

CalendarDate today_utc() {
  const auto days = std::chrono::floor<std::chrono::days>(kr::now()).time_since_epoch().count();
  return *civil_from_days(days);
}

// Terms count days, not months: 2024-01-31 with 30 days falls due on 2024-03-01. A business date
// that is missing or does not parse leaves the start at today.
std::string due_date_of(const std::optional<std::string>& business_date, std::int64_t terms_days) {
  CalendarDate start = today_utc();
  if (business_date) {
    try {
      start = parse_date_with_format(*business_date, "%Y-%m-%d");
    } catch (const Error&) {
    }
  }
  auto due = civil_from_days(days_from_civil(start) + terms_days);
  // Terms that carry the date outside the calendar are a fault of the data.
  if (!due || due->year < 0 || due->year > 9999) fail("Échéance de crédit hors calendrier");
  return date_text(*due);
}

}  // namespace

std::optional<CreditTerms> credit_customer_check(db::Connection& c, const sales::Sale& sale,
                                                 const std::optional<CreditAuthoriser>& authoriser) {
  if (sale.paymentMethod != "credit") return std::nullopt;
  if (!sale.clientId) fail(coded_error("credit.customer-required"));
  auto contact = c.optional(
      c.pick("SELECT type, balance, credit_limit, payment_terms_days FROM contacts WHERE id = ?1",
             "SELECT type, balance, credit_limit, payment_terms_days FROM contacts WHERE id = $1 FOR UPDATE"),
      {*sale.clientId}, [](const db::Row& r) { return Contact{r.text(0), r.real(1), r.real(2), r.i64(3)}; });
  if (!contact) fail(coded_error("customer.not-found"));
  if (contact->type != "client") fail(coded_error("customer.not-a-customer"));
  bool exceeded = false;
  if (contact->credit_limit > 0) {
    // The sale uses up any credit first: a total of 100 against a balance of 30 leaves 70 owed,
    // while a balance of -50 makes it 150. The spare 0.005 keeps floating-point noise from
    // refusing a sale that lands exactly on the limit.
    const double owed = std::max(0.0, std::max(sale.total, 0.0) - contact->balance);
    if (owed > contact->credit_limit + 0.005) {
      if (!authoriser) {
        nlohmann::json detail = nlohmann::json::object();
        detail["limit"] = contact->credit_limit;
        detail["owed"] = owed;
        fail(coded_refusal("credit.limit", detail));
      }
      exceeded = true;
    }
  }
  return CreditTerms{*sale.clientId, due_date_of(sale.businessDate, contact->terms_days), exceeded};
}

void contact_balance_add(db::Connection& c, const std::string& contact_id, double amount) {
  c.execute(c.render("UPDATE contacts SET balance = balance + {p1} WHERE id = {p2}"), {amount, contact_id});
}

}  // namespace kr::contacts
