/*
 * Books the cash side of a purchase into a register's drawer, inside the caller's transaction. A
 * reception payment is sorted by method, and only cash goes on to become a movement. That movement
 * needs an open shift, while a drawer session is optional; when there is one, its expected cash
 * moves by the same amount. The shift row is locked before the session row, both when locking
 * ahead and when booking, so writers do not wait on each other in opposite orders.
 */
#include "db/purchases/purchase_cash.h"

#include <optional>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/cash/cash_records.h"
#include "db/error.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"

namespace kr::purchases {

namespace {

constexpr std::string_view kNoTill = "Une caisse et une journée ouverte sont requises";

}  // namespace

// The latest opening wins, even when an undated shift was opened after a dated one. The day
// returned is the shift's own and may be empty.
std::optional<std::pair<std::string, std::string>> open_shift_of(db::Connection& c, const InvoiceTerms& terms,
                                                                 bool lock) {
  std::string sql = c.render(
      "SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY opened_at DESC LIMIT 1");
  // The clause is added for PostgreSQL only, because SQLite has no FOR UPDATE.
  if (lock && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {terms.register_id, terms.business_date},
                    [](const db::Row& r) { return std::pair{r.text(0), r.text(1)}; });
}

// The drawer's session: the newest active one of the register for the day
// (or undated), whoever works it. A manager paying a supplier from a
// cashier's drawer books the cash to the session that counts that drawer.
// A drawer already counted takes no cash: its count is locked, and the
// payment would turn into a variance that never happened.
std::optional<std::string> drawer_session_of(db::Connection& c, const InvoiceTerms& terms, bool lock) {
  std::string sql = c.render(
      "SELECT id, actual_cash IS NOT NULL FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY start_time DESC LIMIT 1");
  if (lock && c.is_postgres()) sql += " FOR UPDATE";
  const auto found = c.optional(sql, {terms.register_id, terms.business_date},
                                [](const db::Row& r) { return std::pair{r.text(0), r.boolean(1)}; });
  // No active session is not a refusal; the movement is then booked on the shift alone.
  if (!found) return std::nullopt;
  if (found->second) fail(coded_error("session.counting"));
  return found->first;
}

bool moves_drawer_cash(const InvoiceTerms& terms, double amount) {
  return amount > 0 && terms.payment_method == "cash";
}

// Day key first, then register key: writers sharing both must keep this order to avoid a deadlock.
void lock_purchase_cash_keys(db::Connection& c, const InvoiceTerms& terms) {
  if (!c.is_postgres() || terms.register_id.empty() || terms.business_date.empty()) return;
  cash::lock_closure_day_shared(c, terms.business_date);
  cash::lock_register_key(c, terms.register_id);
}

// The rows found are not used, only their locks, which last until the transaction ends. A missing
// shift passes here and is refused at booking, but a drawer already counted is refused at once.
void lock_purchase_cash_rows(db::Connection& c, const InvoiceTerms& terms) {
  if (!c.is_postgres() || terms.register_id.empty() || terms.business_date.empty()) return;
  open_shift_of(c, terms, true);
  drawer_session_of(c, terms, true);
}

void purchase_cash_movement(db::Connection& c, const std::string& source_id, double amount, CashDirection direction,
                            const InvoiceTerms& terms, const std::string& user_id, const std::string& user_name) {
  if (terms.register_id.empty() || terms.business_date.empty()) fail(std::string(kNoTill));
  const auto shift = open_shift_of(c, terms, true);
  if (!shift) fail(std::string(kNoTill));
  // Only money going out is checked, and before the movement is written.
  if (direction == CashDirection::Out) cash::cash_payout_check(c, terms.register_id, amount);
  const auto session = drawer_session_of(c, terms, true);
  cash::CashMovement m;
  // Derived from the source, so the same source reaches the same movement: "r1" gives
  // "purchase-cash-r1".
  m.id = "purchase-cash-" + source_id;
  m.type = direction == CashDirection::Out ? "remove" : "add";
  // Stays positive in both directions; the type carries the sign.
  m.amount = amount;
  m.timestamp = now_timestamp_text();
  m.note = direction == CashDirection::Out ? "Règlement à la réception" : "Remboursement fournisseur";
  m.userId = user_id;
  m.userName = user_name;
  m.registerId = terms.register_id;
  // The terms' day is recorded even when the shift found is undated.
  m.businessDate = terms.business_date;
  m.sessionId = session;
  m.shiftId = shift->first;
  m.sourceId = source_id;
  cash::cash_movement_upsert(c, m);
  if (session) {
    // With 500 expected, paying out 120 leaves 380, and a refund of 30 then makes it 410. The
    // addition is done in SQL on the stored value, not on one read earlier.
    const double delta = direction == CashDirection::Out ? -amount : amount;
    c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash + {p1} WHERE id = {p2}"),
              {delta, *session});
  }
}

void purchase_reception_payment(db::Connection& c, const std::string& purchase_id, double amount_paid,
                                const InvoiceTerms& terms, const std::string& user_id, const std::string& user_name) {
  // Written as a negation so that NaN is also treated as nothing to pay. The method is not
  // examined in that case, so an unpaid reception may leave it empty.
  if (!(amount_paid > 0)) return;
  if (terms.payment_method == "cash") {
    purchase_cash_movement(c, purchase_id, amount_paid, CashDirection::Out, terms, user_id, user_name);
    return;
  }
  // Accepted without a movement, since neither method takes cash from the drawer.
  if (terms.payment_method == "cheque" || terms.payment_method == "transfer") return;
  fail("Choisissez le mode de règlement de la réception");
}

}  // namespace kr::purchases
