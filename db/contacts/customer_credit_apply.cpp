#include "db/contacts/customer_credit_apply.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_operations.h"
#include "db/contacts/customer_credit_json.h"
#include "db/error.h"
#include "db/sales/money.h"
#include "db/requests/write_requests.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::contacts {
namespace {

bool blank(const std::string& s) { return trim_unicode_white_space(s).empty(); }

struct KindRules {
  const char* refusal;   // nothing available / not a customer
  const char* too_much;  // amount above what is available
  const char* movement_type;
  const char* note_code;
  double sign;
};

KindRules rules_of(CustomerCreditKind k) {
  switch (k) {
    case CustomerCreditKind::Payment: return {"credit.nothing-owed", "credit.settle-too-much", "add", "credit-payment", 1};
    case CustomerCreditKind::Payout: return {"credit.nothing-to-pay-back", "credit.payout-too-much", "remove", "credit-payout", -1};
    case CustomerCreditKind::Deposit: break;
  }
  return {"credit.deposit-not-allowed", "", "add", "deposit", 1};
}

double available_of(CustomerCreditKind k, double balance) {
  switch (k) {
    case CustomerCreditKind::Payment: return std::max(-balance, 0.0);
    case CustomerCreditKind::Payout: return std::max(balance, 0.0);
    case CustomerCreditKind::Deposit: break;
  }
  return std::numeric_limits<double>::infinity();
}

std::optional<std::string> open_shift_id(db::Connection& c, const CustomerCreditRequest& r) {
  return c.optional(
      c.pick("SELECT id FROM shifts WHERE register_id = ?1 AND status = 'open' AND (business_date = ?2 OR "
             "business_date = '') ORDER BY opened_at DESC LIMIT 1",
             "SELECT id FROM shifts WHERE register_id = $1 AND status = 'open' AND (business_date = $2 OR "
             "business_date = '') ORDER BY opened_at DESC LIMIT 1 FOR UPDATE"),
      {r.register_id, r.business_date}, [](const db::Row& row) { return row.text(0); });
}

// The drawer the cash goes into: the register's active session, whoever
// works it (a register holds one at a time). A manager taking a payment at a
// cashier's till puts it in that cashier's drawer, whose count and handover
// must expect it; none when the register has no drawer session open, or, for
// a payment taken on a phone, when the session is not the taker's.
std::optional<std::string> active_session_id(db::Connection& c, const CustomerCreditRequest& r) {
  std::string sql = c.render(std::string("SELECT id FROM work_sessions WHERE register_id = {p1} AND status = 'active' AND "
                                         "(business_date = {p2} OR business_date = '')") +
                             (r.takers_session_only ? " AND user_id = {p3}" : "") + " ORDER BY start_time DESC LIMIT 1");
  if (c.is_postgres()) sql += " FOR UPDATE";
  std::vector<db::Value> params{r.register_id, r.business_date};
  if (r.takers_session_only) params.emplace_back(r.user_id);
  return c.optional(sql, params, [](const db::Row& row) { return row.text(0); });
}

void lock_keys(db::Connection& c, const CustomerCreditRequest& r) {
  if (!c.is_postgres()) return;
  cash::lock_closure_day_shared(c, r.business_date);
  // The register's key, as every drawer writer takes it: a take-over, an
  // end or a handover of the drawer holds it while it changes the active
  // session. Waiting only on the old session's row, the payment found that
  // session ended and missed the one that replaced it.
  cash::lock_register_key(c, r.register_id);
  if (r.movement_id)
    c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"cash-movement:" + *r.movement_id});
}

// The caller's own id already booked: the same payment sent again, or a
// clash with another movement.
std::optional<CustomerCreditOutcome> replayed(db::Connection& c, const CustomerCreditRequest& r) {
  if (!r.movement_id) return std::nullopt;
  auto stored = c.optional(
      c.pick("SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, session_id, "
             "shift_id, source_id FROM cash_movements WHERE id = ?1",
             "SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, session_id, "
             "shift_id, source_id FROM cash_movements WHERE id = $1"),
      {*r.movement_id}, cash::cash_movement_row);
  if (!stored) return std::nullopt;
  const bool same = r.kind != CustomerCreditKind::Payout && stored->type == "add" &&
                    stored->sourceId == r.contact_id && std::fabs(stored->amount - r.amount) <= 0.01;
  // A payment's own text: a checkout's would speak of a sale.
  if (!same) fail(coded_error("credit.payment-id-reused"));
  auto contact = contact_find(c, r.contact_id);
  if (!contact) fail("Contact not found");
  return CustomerCreditOutcome{std::move(*contact), std::move(*stored), true};
}

void movement_insert(db::Connection& c, const cash::CashMovement& m) {
  // A plain insert: a movement under an id already used is never replaced.
  c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
                     "business_date, session_id, shift_id, source_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, "
                     "{p7}, {p8}, {p9}, {p10}, {p11}, {p12})"),
            {m.id, m.type, m.amount, m.timestamp, m.note, m.userId, m.userName, m.registerId, m.businessDate,
             m.sessionId, m.shiftId, m.sourceId});
}

}  // namespace

void credit_amount_validate(double amount) {
  // Moved on the cent: less than half of one would write a movement of 0.
  if (!std::isfinite(amount) || !(sales::round_cents(amount) > 0)) fail("Settlement amount must be positive");
  require_amount(amount);
}

void credit_move_validate(const CustomerCreditRequest& r) {
  credit_amount_validate(r.amount);
  require_id(r.contact_id);
  if (blank(r.register_id) || blank(r.business_date)) fail("Register and business date are required");
}

void customer_credit_check(const Contact& contact, CustomerCreditKind kind, double amount) {
  const KindRules rules = rules_of(kind);
  const double available = available_of(kind, contact.balance);
  if ((contact.type != "client" && contact.type != "reseller") || !(available >= 0.005))
    fail(coded_error(rules.refusal));
  if (amount - available > 0.01) {
    nlohmann::json detail = nlohmann::json::object();
    detail["available"] = available;
    fail(coded_refusal(rules.too_much, detail));
  }
}

void customer_credit_lock_cash_rows(db::Connection& c, const CustomerCreditRequest& r) {
  if (!c.is_postgres()) return;
  lock_keys(c, r);
  if (open_shift_id(c, r)) active_session_id(c, r);
}

CustomerCreditOutcome customer_credit_apply(db::Connection& c, const CustomerCreditRequest& r) {
  credit_move_validate(r);
  lock_keys(c, r);
  if (auto again = replayed(c, r)) return std::move(*again);
  const std::string movement_id = r.movement_id ? *r.movement_id : "cash-" + now_unix_text() + "-" + unique_id_suffix();
  const std::string timestamp = now_timestamp_text();
  const auto shift = open_shift_id(c, r);
  if (!shift) fail("kr:day.required");
  // The session row is locked before the contact's, as checkout does.
  const auto session = active_session_id(c, r);
  auto contact = contact_find(c, r.contact_id, true);
  if (!contact) fail("Contact not found");
  const KindRules rules = rules_of(r.kind);
  customer_credit_check(*contact, r.kind, r.amount);
  // Within the cent of tolerance the whole amount counts: the balance moves
  // by what changed hands, and the drawer expects what was paid, both on the
  // cent as the books take it (100.005 paid on a debt of 100 leaves the
  // customer the cent the ledger gives them, not a balance of exactly 0).
  const double applied = sales::round_cents(r.amount);
  const double signed_amount = applied * rules.sign;
  double balance = sales::round_cents(contact->balance + signed_amount);
  if (std::fabs(balance) < 0.005) balance = 0;
  contact->balance = balance;
  contact_upsert(c, *contact, false);

  cash::CashMovement m;
  m.id = movement_id;
  m.type = rules.movement_type;
  m.amount = applied;
  m.timestamp = timestamp;
  m.note = r.note ? *r.note : coded_note_text(rules.note_code, {{"name", contact->name}});
  m.userId = r.user_id;
  m.userName = r.user_name;
  m.registerId = r.register_id;
  m.businessDate = r.business_date;
  m.sessionId = session;
  m.shiftId = *shift;
  m.sourceId = r.contact_id;
  movement_insert(c, m);
  if (session)
    c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash + {p1} WHERE id = {p2}"),
              {signed_amount, *session});
  return CustomerCreditOutcome{std::move(*contact), std::move(m), false};
}

}  // namespace kr::contacts

namespace kr::contacts {
CustomerCreditOutcome customer_credit_transaction(db::DbState& db, const CustomerCreditRequest& r) {
  credit_move_validate(r);
  const char* kinds[] = {"payment", "payout", "deposit"};
  const db::WriteRequest request = db::write_request(
      r.request_id, "customer-credit",
      {{"kind", kinds[static_cast<int>(r.kind)]}, {"contact", r.contact_id}, {"amount", r.amount},
       {"user", r.user_id}, {"register", r.register_id}, {"day", r.business_date}, {"note", r.note.value_or("")},
       {"movement", r.movement_id.value_or("")}});
  return db.transact([&](db::Connection& c) {
    auto out = db::write_once<CustomerCreditOutcome>(c, request, [&] { return customer_credit_apply(c, r); });
    out.value.already = out.value.already || out.again;
    return std::move(out.value);
  });
}
}  // namespace kr::contacts
