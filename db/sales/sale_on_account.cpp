#include "db/sales/sale_on_account.h"

#include <algorithm>
#include <cmath>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/contacts/customer_credit_apply.h"
#include "db/error.h"
#include "db/sales/money.h"
#include "db/sales/sale_store.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/bounds.h"

namespace kr::sales {
namespace {

constexpr double kTolerance = 0.005;

struct Customer {
  std::string type;
  std::string name;
  double balance;
};

// The sale already stands on this customer's account with this amount
// received: the same move sent again after its reply was lost.
bool moved_as_asked(db::Connection& c, const Sale& sale, const OnAccountRequest& req) {
  if (sale.paymentMethod != "credit" || sale.clientId != req.customerId) return false;
  if (!c.exists(c.render("SELECT 1 FROM cash_movements WHERE id = {p1} AND type = 'remove'"),
                {"cash-on-account-" + sale.id}))
    return false;
  const auto paid = c.optional(c.render("SELECT amount FROM cash_movements WHERE id = {p1} AND type = 'add'"),
                               {"cash-on-account-paid-" + sale.id}, [](const db::Row& r) { return r.real(0); });
  if (!std::isfinite(req.received)) return false;
  return std::fabs(paid.value_or(0) - round_cents(req.received)) < kTolerance;
}

}  // namespace

OnAccountOutcome on_account_outcome(const Sale& sale, const std::string& customer_id, double received) {
  const double total = sale.total;
  if (total <= 0) fail(coded_error("on-account.return"));
  if (sale.paymentMethod != "cash") fail(coded_error("on-account.not-cash"));
  if (sale.fullyRefunded.value_or(false) || (sale.refundedItems && !sale.refundedItems->empty()))
    fail(coded_error("on-account.has-return"));
  if (!std::isfinite(received) || received < 0) fail(coded_error("on-account.negative-received"));
  require_amount(received);
  if (received > total + kTolerance) fail(coded_refusal("on-account.received-over-total", {{"total", total}}));
  if (received >= total - kTolerance) {
    if (sale.clientId == customer_id) fail(coded_error("on-account.same-customer"));
    return {true, total};
  }
  // In cents as the drawer, the session and a credit checkout take it: a
  // half cent (0.5 kg at 2.01) otherwise put a cent less on the account than
  // the drawer gave back.
  const double without_stamp = round_cents(total - sale.stampDuty);
  if (received > without_stamp - kTolerance)
    fail(coded_refusal("on-account.stamp-duty-gap", {{"total", total}, {"withoutStamp", without_stamp}}));
  return {false, without_stamp};
}

Sale sale_on_account_post(db::DbState& db, const OnAccountRequest& req,
                          const std::optional<contacts::CreditAuthoriser>& authoriser) {
  return db.transact([&](db::Connection& c) {
    std::optional<Sale> seen = sale_get(c, req.saleId);
    if (!seen) fail(coded_error("sale.not-found"));
    // Keys before rows, as every cash writer takes them: the day's closure
    // key, the register key, then the sale, session, shift and contact rows.
    if (c.is_postgres()) {
      if (seen->businessDate) cash::lock_closure_day_shared(c, *seen->businessDate);
      if (seen->registerId) cash::lock_register_key(c, *seen->registerId);
      c.exists("SELECT 1 FROM sales WHERE id = $1 FOR UPDATE", {req.saleId});
      seen = sale_get(c, req.saleId);
      if (!seen) fail(coded_error("sale.not-found"));
    }
    Sale sale = std::move(*seen);
    if (moved_as_asked(c, sale, req)) return sale;
    const OnAccountOutcome outcome = on_account_outcome(sale, req.customerId, req.received);
    if (!sale.sessionId) fail(coded_error("on-account.no-open-session"));
    // The payment booked below locks the register's open shift; shift rows
    // come before session rows in every cash writer, so take it now.
    if (c.is_postgres() && !outcome.attach_only && req.received > 0 && sale.registerId)
      c.exists("SELECT 1 FROM shifts WHERE register_id = $1 AND status = 'open' AND (business_date = $2 OR "
               "business_date = '') ORDER BY opened_at DESC LIMIT 1 FOR UPDATE",
               {*sale.registerId, sale.businessDate.value_or("")});
    cash::require_open_work_session(c, *sale.sessionId);
    const auto invoices = c.one(c.render("SELECT COUNT(*) FROM fiscal_documents WHERE source_sale_id = {p1} "
                                         "AND kind = 'invoice' AND status = 'issued'"),
                                {req.saleId}, [](const db::Row& r) { return r.i64(0); });
    if (invoices > 0) fail(coded_error("on-account.invoiced"));
    // An exchange's replacement was paid partly by the goods given back: its
    // total never all came into the drawer, and put on account it would
    // charge the customer the whole of it again.
    if (c.exists(c.render("SELECT 1 FROM customer_exchanges WHERE replacement_sale_id = {p1}"), {req.saleId}))
      fail(coded_error("on-account.exchange"));
    const auto customer = c.optional(
        c.pick("SELECT type, name, balance FROM contacts WHERE id = ?1",
               "SELECT type, name, balance FROM contacts WHERE id = $1 FOR UPDATE"),
        {req.customerId}, [](const db::Row& r) { return Customer{r.text(0), r.text(1), r.real(2)}; });
    if (!customer) fail(coded_error("customer.not-found"));
    if (customer->type != "client") fail(coded_error("customer.not-a-customer"));
    sale.clientId = req.customerId;
    if (outcome.attach_only) {
      sale_upsert(c, sale);
      return sale;
    }

    const double owed = std::max(outcome.new_total - customer->balance, 0.0);
    if (req.received > owed + kTolerance) fail(coded_refusal("on-account.received-over-owed", {{"owed", owed}}));
    Sale credit = sale;
    credit.paymentMethod = "credit";
    credit.total = outcome.new_total - req.received;
    credit.stampDuty = 0;
    const auto terms = contacts::credit_customer_check(c, credit, authoriser);
    if (!terms) fail(coded_error("credit.customer-required"));
    struct Cashier {
      std::string id, name;
    };
    const Cashier cashier =
        c.one(c.render("SELECT user_id, user_name FROM work_sessions WHERE id = {p1}"), {*sale.sessionId},
              [](const db::Row& r) { return Cashier{r.text(0), r.text(1)}; });

    cash::CashMovement out;
    out.id = "cash-on-account-" + sale.id;
    out.type = "remove";
    // What the sale put in the drawer: its total in cents.
    out.amount = cash::sale_cash_amount(sale);
    out.timestamp = now_timestamp_text();
    out.note = coded_note_text("on-account", {{"name", customer->name}, {"sale", sale.id}});
    out.userId = req.userId;
    out.userName = req.userName;
    out.registerId = sale.registerId;
    out.businessDate = sale.businessDate;
    out.sessionId = sale.sessionId;
    out.shiftId = sale.shiftId;
    out.sourceId = sale.id;
    // A sale moves once, so its removal is new: a row under that id is
    // another operation's (the payment of a sale whose id is "paid-" + this
    // one's), which an upsert would overwrite.
    if (c.exists(c.render("SELECT 1 FROM cash_movements WHERE id = {p1}"), {out.id}))
      fail("Un mouvement de caisse porte déjà l'identifiant de cette mise en compte");
    cash::cash_movement_upsert(c, out);
    // The sale now counts at its total without stamp duty; the drawer loses
    // the whole cash it was credited with.
    c.execute(c.render("UPDATE work_sessions SET sales_total = sales_total - {p1}, "
                       "expected_cash = expected_cash - {p2} WHERE id = {p3}"),
              {sale.stampDuty, out.amount, *sale.sessionId});

    sale.paymentMethod = "credit";
    sale.total = outcome.new_total;
    sale.stampDuty = 0;
    sale_upsert(c, sale);
    contacts::contact_balance_add(c, req.customerId, -outcome.new_total);
    const contacts::CreditAuthoriser a = authoriser.value_or(contacts::CreditAuthoriser{});
    c.execute(c.render("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date, limit_overridden, "
                       "authorized_by, authorized_by_name) VALUES ({p1}, {p2}, {p3}, {p4}, NULLIF({p5}, ''), "
                       "NULLIF({p6}, ''))"),
              {sale.id, terms->customer_id, terms->due_date, terms->limit_overridden, a.userId, a.userName});
    if (req.received > 0) {
      contacts::CustomerCreditRequest pay;
      pay.contact_id = req.customerId;
      pay.user_id = cashier.id;
      pay.user_name = cashier.name;
      pay.register_id = sale.registerId.value_or("");
      pay.business_date = sale.businessDate.value_or("");
      pay.amount = req.received;
      pay.movement_id = "cash-on-account-paid-" + sale.id;
      pay.kind = contacts::CustomerCreditKind::Payment;
      contacts::customer_credit_apply(c, pay);
    }
    return sale;
  });
}

}  // namespace kr::sales
