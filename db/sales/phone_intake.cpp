#include "db/sales/phone_intake.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "db/cash/cash_movements.h"
#include "db/cash/cash_records.h"
#include "db/contacts/customer_credit_apply.h"
#include "db/error.h"
#include "db/sales/checkout_price_check.h"
#include "db/sales/money.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"
#include "db/util/timestamp_text.h"
#include "db/util/utf8.h"

namespace kr::sales {
namespace {

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

// A phone's clock may lag the PC's by minutes, never by a day.
constexpr std::int64_t kPhoneClockAhead = 86'400;

// The sale's time dates its VAT and its books: a text that no range can
// place would keep the sale out of every declaration and every journal
// while the drawer counts it, and a time far ahead would declare it years
// later. A sale sold offline keeps the earlier time it was sold at, written
// as the core writes its own.
std::string phone_sale_time(const std::string& sent) {
  const std::optional<Instant> at = parse_rfc3339_instant(sent);
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  if (!at || at->seconds < 0) fail("Heure de vente illisible");
  if (at->seconds > now_s + kPhoneClockAhead) fail("Heure de vente dans le futur : vérifiez l'horloge du téléphone");
  return instant_timestamp_text(*at);
}

}  // namespace

std::mutex& phone_intake_lock() {
  static std::mutex m;
  return m;
}

std::optional<Sale> sale_by_id(db::DbState& db, const std::string& id) {
  return db.run([&](db::Connection& c) { return sale_get(c, id); });
}

bool phone_sale_recorded(db::DbState& db, Sale& sale) {
  if (trimmed(sale.id).empty()) return false;
  std::optional<Sale> stored = sale_by_id(db, sale.id);
  if (!stored) return false;
  if (!sale_same_content(*stored, sale)) fail(coded_error("checkout.attempt-reused"));
  sale = std::move(*stored);
  return true;
}

bool intake_phone_sale(db::DbState& db, Sale& sale, const std::string& register_id,
                       const std::string& business_date, const std::string& shift_id,
                       const std::optional<contacts::CreditAuthoriser>& authoriser,
                       const std::optional<std::string>& source_document_id) {
  if (trimmed(sale.id).empty()) fail("Sale requires an id");
  if (source_document_id) {
    require_id(*source_document_id);
    // A phone sells from the shop's quotes and orders only: a repair is
    // given back at a till, which deducts its deposit, under the repairs
    // right.
    if (source_document_id->starts_with("repair-")) fail("Une réparation se rend à la caisse du PC");
  }
  std::lock_guard<std::mutex> guard(phone_intake_lock());
  if (phone_sale_recorded(db, sale)) return true;
  sale.timestamp = phone_sale_time(sale.timestamp);
  // The figures follow from the lines, as at the till (whose stamp duty
  // comes on top of them): a total sent apart from its lines would put that
  // amount in the drawer and the books.
  Sale figures = sale;
  figures.total -= sale.stampDuty;
  checkout_price_check(figures);
  // A stamp duty is taken on a cash sale that comes to more than nothing,
  // and never below 0: the refunds share out what the lines are worth,
  // the total less its duty, so a duty of -50 on a sale of 100 paid back
  // 150.
  // What it is follows from the total, as at the till: none, the phone
  // having sold with the duty off, or the duty of its lines; any other
  // figure would be a tax owed that no rule produced, in the drawer and
  // the books.
  if (!(sale.stampDuty >= 0) ||
      (sale.stampDuty > 0 && (sale.paymentMethod != "cash" || !(figures.total > 0) ||
                              std::fabs(sale.stampDuty - stamp_duty(figures.total)) >= 0.005)))
    fail("Droit de timbre invalide");
  sale.subtotal = figures.subtotal;
  sale.total = figures.total + sale.stampDuty;
  sale.registerId = register_id;
  sale.businessDate = business_date;
  sale.shiftId = shift_id;
  sale.sessionId.reset();
  sale.refundedItems.reset();
  sale.fullyRefunded.reset();
  std::optional<cash::CashMovement> movement;
  if (sale.paymentMethod == "cash" && sale.total != 0) {
    cash::CashMovement m;
    m.id = "cash-for-" + sale.id;
    m.type = sale.total > 0 ? "sale" : "return";
    m.amount = std::fabs(cash::sale_cash_amount(sale));
    m.timestamp = sale.timestamp;
    m.note = coded_note_text("phone-sale");
    m.userId = sale.cashierId;
    m.userName = sale.cashierName;
    m.registerId = register_id;
    m.businessDate = business_date;
    m.shiftId = shift_id;
    m.sourceId = sale.id;
    movement = std::move(m);
  }
  // Another phone cannot post this id between the lookup and here (the
  // intake lock), but a till can: sale_post then replays it, and so do we.
  return sale_post(db, sale, movement, true, std::nullopt, authoriser, source_document_id);
}

bool customer_payment_recorded(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                               double amount) {
  const std::string id = trimmed(payment_id);
  // An id the system keeps for its own movements is the intake's to refuse.
  if (id.empty() || !std::isfinite(amount) || cash::system_movement_id(id)) return false;
  return db.run([&](db::Connection& c) {
    return c.exists(c.render("SELECT 1 FROM cash_movements WHERE id = {p1} AND type = 'add' AND source_id = {p2} "
                             "AND ABS(amount - {p3}) <= 0.01"),
                    {id, customer_id, amount});
  });
}

namespace {

std::string payment_id_checked(const std::string& payment_id) {
  const std::string id = trimmed(payment_id);
  if (id.empty()) fail("A payment requires an id");
  // The id becomes the drawer movement's, shown on receipts and in logs.
  require_id(id);
  // The phone chose the id: one the system keeps for its own movements
  // would later be replaced by that movement, and the payment lost.
  if (cash::system_movement_id(id)) fail(coded_error("credit.payment-id-reused"));
  return id;
}

}  // namespace

void customer_payment_check(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                            double amount) {
  const std::string id = payment_id_checked(payment_id);
  contacts::credit_amount_validate(amount);
  require_id(customer_id);
  db.run([&](db::Connection& c) {
    // The account before the movement: a try of this same payment that
    // commits meanwhile is then seen, and left to the intake to answer.
    const auto contact = contacts::contact_find(c, customer_id);
    if (c.exists(c.render("SELECT 1 FROM cash_movements WHERE id = {p1}"), {id})) {
      if (c.exists(c.render("SELECT 1 FROM cash_movements WHERE id = {p1} AND type = 'add' AND source_id = {p2} "
                            "AND ABS(amount - {p3}) <= 0.01"),
                   {id, customer_id, amount}))
        return;
      fail(coded_error("credit.payment-id-reused"));
    }
    if (!contact) fail("Contact not found");
    contacts::customer_credit_check(*contact, contacts::CustomerCreditKind::Payment, amount);
  });
}

bool intake_customer_payment(db::DbState& db, const std::string& payment_id, const std::string& customer_id,
                             double amount, const std::string& user_id, const std::string& user_name,
                             const std::string& register_id, const std::string& business_date) {
  const std::string id = payment_id_checked(payment_id);
  std::lock_guard<std::mutex> guard(phone_intake_lock());
  // The credit body looks the id up inside its own transaction, under the
  // id's key on PostgreSQL, so two tills sent the same payment book it once,
  // and an id reused for another amount or customer is refused.
  contacts::CustomerCreditRequest r;
  r.contact_id = customer_id;
  r.user_id = user_id;
  r.user_name = user_name;
  r.register_id = register_id;
  r.business_date = business_date;
  r.amount = amount;
  r.movement_id = id;
  r.kind = contacts::CustomerCreditKind::Payment;
  r.takers_session_only = true;
  return contacts::customer_credit_transaction(db, r).already;
}

std::string refusal_code_for(const std::string& text) {
  if (const std::optional<std::string> code = error_code_of(text)) {
    const std::string& c = *code;
    if (c == "day.closed" || c == "day.required" || c == "day.previous-open") return "day-closed";
    if (c == "credit.limit") return "credit-limit";
    if (c == "session.ended" || c == "session.missing" || c == "session.required" || c == "session.not-yours")
      return "no-cashier";
    if (c == "sale.not-found" || c == "customer.not-found") return "not-found";
    if (c == "credit.nothing-owed" || c == "credit.settle-too-much") return "owes-less";
    if (c == "stock.insufficient" || c == "stock.confirm-required") return "stock";
    if (c == "checkout.attempt-reused" || c == "credit.payment-id-reused") return "id-used";
    return "refused";
  }
  if (contains(text, "open business day")) return "day-closed";
  if (contains(text, "active cashier session")) return "no-cashier";
  if (starts_with(text, "Stock insuffisant") || starts_with(text, "Confirmation requise")) return "stock";
  if (starts_with(text, "CREDIT_LIMIT_EXCEEDED")) return "credit-limit";
  if (contains(text, "already used for a different sale")) return "id-used";
  if (contains(text, "outstanding credit")) return "owes-less";
  if (contains(text, "not found")) return "not-found";
  return "refused";
}

}  // namespace kr::sales
