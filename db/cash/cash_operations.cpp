/*
 * Books cash that enters or leaves a drawer outside a sale, pairing a movement row with the
 * matching change of a session's expected cash in one transaction. Both paths find the register's
 * open shift through lock_open_shift, then a session, and stamp the movement from those rows
 * rather than from what the caller sent. On PostgreSQL the locks go from closure day key to
 * register key to shift row to session row, so that writers queue instead of deadlocking. The
 * reads at the end share one column order with the lookup by id, since one function maps the rows
 * by position.
 */
#include "db/cash/cash_operations.h"

#include <cmath>
#include <set>

#include "db/cash/cash_json.h"
#include "db/cash/business_day.h"
#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_report.h"
#include "db/error.h"
#include "db/requests/write_requests.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::cash {

namespace {

// Should several shifts be open, the latest opened_at wins. Without for_update the answer is only
// a hint: the shift may close before the caller holds its keys.
std::optional<CheckedShift> open_shift_row(db::Connection& c, std::string_view register_id, bool for_update) {
  std::string sql = c.render("SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                             "ORDER BY opened_at DESC LIMIT 1");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {std::string(register_id)},
                    [](const db::Row& r) { return CheckedShift{r.text(0), r.text(1)}; });
}

// The newest active session of the register for that day (or undated),
// whoever works it: the drawer the refund's cash leaves.
struct DrawerSession {
  std::string id;
  std::string user_id;
  std::string user_name;
};
// An undated session fits whatever day is asked for, and a later start_time beats an exact date.
// Callers pass for_update = false when they need just the id, or must lock the rows later in an
// order of their own.
std::optional<DrawerSession> drawer_session(db::Connection& c, std::string_view register_id,
                                            std::string_view business_date, bool for_update = true) {
  std::string sql = c.render(
      "SELECT id, user_id, user_name FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY start_time DESC LIMIT 1");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {std::string(register_id), std::string(business_date)},
                    [](const db::Row& r) { return DrawerSession{r.text(0), r.text(1), r.text(2)}; });
}

}  // namespace

std::optional<CheckedShift> lock_open_shift(db::Connection& c, std::string_view register_id) {
  if (!c.is_postgres()) return open_shift_row(c, register_id, false);
  auto seen = open_shift_row(c, register_id, false);
  if (!seen) return std::nullopt;
  lock_closure_day_shared(c, seen->business_date);
  lock_register_key(c, register_id);
  // The first read only told which day's key to take; the shift may have closed while this
  // transaction waited for the keys. This read under the keys is the one that counts, and it may
  // come back empty.
  auto shift = open_shift_row(c, register_id, true);
  // A shift opened for another day meanwhile: its day's key too (a shared
  // key taken late can only wait for a closure, which waits for nothing of
  // ours but this key).
  if (shift && shift->business_date != seen->business_date) lock_closure_day_shared(c, shift->business_date);
  return shift;
}

CheckedShift cash_payout_check(db::Connection& c, std::string_view register_id, double amount) {
  auto shift = lock_open_shift(c, register_id);
  if (!shift) fail("An open business day is required");
  const CashReport report = cash_report(c, register_day_scope(std::string(register_id), shift->business_date));
  // The margin absorbs the rounding of summed doubles: a custody of 49.99999999 still lets 50.00
  // out, while 50.01 is refused.
  if (amount > report.custodyExpected + 0.000001) fail("Opération refusée, voir le responsable");
  return *shift;
}

namespace {

// The same movement sent again: what the cashier entered and who entered it
// where. Dates, session and shift come from the core and are not compared.
bool same_manual_movement(const CashMovement& stored, const CashMovement& sent) {
  // The tolerance is far below a cent, so 5.00 and 5.01 are different content. The user's name is
  // not compared either: a cashier renamed between two attempts still gets the first answer.
  return stored.type == sent.type && std::fabs(stored.amount - sent.amount) < 1e-6 && stored.note == sent.note &&
         stored.userId == sent.userId && stored.registerId == sent.registerId;
}

std::optional<CashMovement> movement_by_id(db::Connection& c, const std::string& id) {
  return c.optional(c.render("SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, "
                             "business_date, session_id, shift_id, source_id FROM cash_movements WHERE id = {p1}"),
                    {id}, cash_movement_row);
}

}  // namespace

void cash_manual_post(db::DbState& db, CashMovement& m, const std::optional<std::string>& request_id) {
  if (m.type != "add" && m.type != "remove") fail("Only pay-in and pay-out movements may be entered manually");
  // The drawer moves on the cent, as a customer's credit does: below half of
  // one the movement would read 0,00 while the expected cash moved.
  if (!std::isfinite(m.amount) || !(sales::round_cents(m.amount) > 0)) fail("Cash movement amount must be positive");
  require_amount(m.amount);
  // From here on only whole cents are seen: an entry of 12.004 is compared, booked and added to
  // the session as 12.00.
  m.amount = sales::round_cents(m.amount);
  require_id(m.id);
  // The caller chose the id: one the system keeps for its own movements
  // would later be replaced by that movement.
  if (system_movement_id(m.id)) fail("Cet identifiant de mouvement est déjà utilisé");
  require_name(m.note);
  if (!m.registerId || trim_unicode_white_space(*m.registerId).empty()) fail("A bound register is required");
  // The trim above only tests for a blank value; the id itself is used as sent.
  const std::string reg = *m.registerId;
  // The transaction works on this copy, and m is assigned only once it has succeeded. After a
  // refusal inside it, m still holds the caller's fields with the rounded amount.
  CashMovement stored = m;
  // The movement's id is left out of these fields, since a caller relying on a request id may send
  // another movement id with each attempt.
  const db::WriteRequest request = db::write_request(
      request_id, "cash-movement",
      {{"type", m.type}, {"amount", m.amount}, {"note", m.note}, {"user", m.userId}, {"register", reg}});
  m = db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<CashMovement>(c, request, [&] {
      // Sent again after a lost reply: the movement already booked answers,
      // and nothing is booked twice. On PostgreSQL the attempt's key makes a
      // second till sending the same id wait for the first.
      if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"cash:" + stored.id});
      // This lookup comes before the shift and session checks, so a resend is still answered after
      // the day has closed or the session has ended.
      if (auto earlier = movement_by_id(c, stored.id)) {
        if (!same_manual_movement(*earlier, stored)) fail("Cet identifiant de mouvement est déjà utilisé");
        stored = std::move(*earlier);
        return stored;
      }
      auto shift = lock_open_shift(c, reg);
      if (!shift) refuse_without_open_day(c);
      // Unlike a refund, which takes the register's newest active session, a manual movement needs
      // a session of the very user who enters it.
      auto session = countable_session_lookup(c, reg, stored.userId, shift->business_date);
      if (!session) fail(coded_error("session.required"));
      if (stored.type == "remove") {
        const CashReport report = cash_report(c, register_day_scope(reg, shift->business_date));
        if (stored.amount > report.custodyExpected + 0.000001) fail("Opération refusée, voir le responsable");
      }
      stored.businessDate = shift->business_date;
      stored.shiftId = shift->id;
      stored.sessionId = *session;
      stored.sourceId.reset();
      cash_movement_upsert(c, stored);
      // The row keeps a positive amount and its type gives the direction: a "remove" of 20.00 is
      // stored as 20.00 and moves the session by -20.00.
      const double delta = stored.type == "add" ? stored.amount : -stored.amount;
      c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash + {p1} WHERE id = {p2}"),
                {delta, *session});
      return stored;
    }).value;
  });
}

namespace {

// The set drops the duplicate when the sale's day is still the open one, and its ascending order
// makes two refunds take their day keys in the same sequence. A sale of day 1 refunded on day 3
// takes the keys of 1, then 3, then the register. The days are returned so that the caller can
// tell which keys it holds.
std::set<std::string> take_refund_keys(db::Connection& c, const sales::Sale& sale, std::string_view register_id) {
  auto seen = open_shift_row(c, register_id, false);
  std::set<std::string> days;
  if (sale.businessDate && !sale.businessDate->empty()) days.insert(*sale.businessDate);
  if (seen) days.insert(seen->business_date);
  for (const auto& d : days) lock_closure_day_shared(c, d);
  lock_register_key(c, register_id);
  return days;
}

}  // namespace

void lock_refund_keys(db::Connection& c, const sales::Sale& sale, std::string_view register_id) {
  if (c.is_postgres()) take_refund_keys(c, sale, register_id);
}

void lock_refund_rows(db::Connection& c, const sales::Sale& sale, std::string_view register_id) {
  if (!c.is_postgres()) return;
  const std::set<std::string> days = take_refund_keys(c, sale, register_id);
  auto shift = open_shift_row(c, register_id, true);
  std::set<std::string> sessions;
  if (sale.sessionId) sessions.insert(*sale.sessionId);
  if (shift) {
    if (!days.contains(shift->business_date)) lock_closure_day_shared(c, shift->business_date);
    // Read without a lock: locking this session now could put it ahead of a selling session with a
    // lower id and break the ascending order below.
    if (auto drawer = drawer_session(c, register_id, shift->business_date, false)) sessions.insert(drawer->id);
  }
  // The set also merges the selling and the refunding session when they are the same. The result
  // is ignored, as the query runs for its lock; an id without a row locks nothing.
  for (const auto& id : sessions) c.exists("SELECT 1 FROM work_sessions WHERE id = $1 FOR UPDATE", {id});
}

// Takes no lock, so the answer can be outdated by the time cash is booked; refund_cash_effect
// looks up shift and session again for itself. A missing session leaves session_id empty instead
// of refusing.
RefundDay refund_day(db::Connection& c, std::string_view register_id) {
  RefundDay day;
  const auto shift = open_shift_row(c, register_id, false);
  if (!shift) fail(coded_error("day.required"));
  day.business_date = shift->business_date;
  day.shift_id = shift->id;
  if (auto drawer = drawer_session(c, register_id, shift->business_date, false)) day.session_id = drawer->id;
  return day;
}

// Time and suffix keep two partial refunds of one sale apart. cash_movement_upsert overwrites by
// id, so with the sale id alone the second refund would replace the first.
std::string refund_cash_movement_id(std::string_view sale_id) {
  return "cash-refund-" + std::string(sale_id) + "-" + now_unix_text() + "-" + unique_id_suffix();
}

void refund_cash_effect(db::Connection& c, const sales::Sale& sale, std::string_view register_id, double amount,
                        const std::string& timestamp, const std::optional<SessionlessPayer>& sessionless) {
  // Written as a negated comparison so that a NaN amount is turned away as well.
  if (sale.paymentMethod != "cash" || !(amount > 0)) return;
  auto shift = lock_open_shift(c, register_id);
  if (!shift) fail(coded_error("day.required"));
  // With a sessionless payer the drawer is not even looked up, so a session active on that
  // register keeps its expected cash.
  auto session = sessionless ? std::nullopt : drawer_session(c, register_id, shift->business_date);
  if (!session && !sessionless) fail(coded_error("session.required"));
  CashMovement m;
  m.id = refund_cash_movement_id(sale.id);
  m.type = "return";
  m.amount = amount;
  m.timestamp = timestamp;
  m.note = coded_note_text("sale-refund", {{"sale", sale.id}});
  // The movement goes under the user whose session pays, who need not be the one making the
  // refund.
  m.userId = session ? session->user_id : sessionless->userId;
  m.userName = session ? session->user_name : sessionless->userName;
  m.registerId = std::string(register_id);
  m.businessDate = shift->business_date;
  if (session) m.sessionId = session->id;
  m.shiftId = shift->id;
  m.sourceId = sale.id;
  cash_movement_upsert(c, m);
  // The drawer that pays out expects that much less.
  if (session)
    c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash - {p1} WHERE id = {p2}"),
              {amount, session->id});
}

// Fields are read by position, so a query mapped here must select these twelve columns in this
// order; a column inserted midway would shift the ones after it. The last five may be null.
CashMovement cash_movement_row(const db::Row& r) {
  CashMovement m;
  m.id = r.text(0);
  m.type = r.text(1);
  m.amount = r.real(2);
  m.timestamp = r.text(3);
  m.note = r.text(4);
  m.userId = r.text(5);
  m.userName = r.text(6);
  m.registerId = r.opt_text(7);
  m.businessDate = r.opt_text(8);
  m.sessionId = r.opt_text(9);
  m.shiftId = r.opt_text(10);
  m.sourceId = r.opt_text(11);
  return m;
}

// Loads the whole table at once, and movements with equal timestamps come in no fixed order.
std::vector<CashMovement> cash_movements_read(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, "
                  "session_id, shift_id, source_id FROM cash_movements ORDER BY timestamp DESC",
                  {}, cash_movement_row);
  });
}

std::vector<CashMovement> cash_movements_page(db::DbState& db,
                                              const std::optional<std::pair<std::string, std::string>>& after,
                                              std::int64_t limit) {
  static constexpr std::string_view kColumns =
      "SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, session_id, "
      "shift_id, source_id FROM cash_movements ";
  return db.run([&](db::Connection& c) {
    if (!after)
      return c.list(c.render(std::string(kColumns) + "ORDER BY timestamp DESC, id DESC LIMIT {p1}"), {limit},
                    cash_movement_row);
    // Continues from the last row shown instead of counting an offset, so movements added at the
    // top meanwhile neither repeat nor skip rows. After (10:00, "b"), the row (10:00, "a") follows
    // by its id, (10:00, "c") is left out as already shown, and 09:59 qualifies whatever its id.
    // The id must stay in the ordering, or rows sharing a timestamp could be lost between pages.
    return c.list(c.render(std::string(kColumns) +
                           "WHERE timestamp <= {p1} AND (timestamp < {p1} OR id < {p2}) "
                           "ORDER BY timestamp DESC, id DESC LIMIT {p3}"),
                  {after->first, after->second, limit}, cash_movement_row);
  });
}

}  // namespace kr::cash
