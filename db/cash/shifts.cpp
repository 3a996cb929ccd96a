#include "db/cash/shifts.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_report.h"
#include "db/cash/cash_transfers.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"
#include "db/registers/register_binding.h"
#include "db/open/time_text.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"

namespace kr::cash {

const std::string_view kShiftColumns =
    "id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, closed_at, status, "
    "opening_float, closing_balance, total_sales, total_variance, notes";

RegisterShift shift_row(const db::Row& r) {
  RegisterShift s;
  s.id = r.text(0);
  s.registerId = r.text(1);
  s.businessDate = r.text(2);
  s.openedByUserId = r.text(3);
  s.openedByUserName = r.text(4);
  s.openedAt = r.text(5);
  s.closedAt = r.opt_text(6);
  s.status = r.text(7);
  s.openingFloat = r.real(8);
  s.closingBalance = r.opt_real(9);
  s.totalSales = r.real(10);
  s.totalVariance = r.real(11);
  s.notes = r.opt_text(12);
  return s;
}

std::optional<RegisterShift> open_shift_in(db::Connection& c, std::string_view register_id,
                                           const std::optional<std::string>& business_date, bool for_update) {
  std::string sql = "SELECT " + std::string(kShiftColumns) +
                    c.render(" FROM shifts WHERE register_id = {p1} AND status = 'open'");
  std::vector<db::Value> params{std::string(register_id)};
  if (business_date) {
    sql += c.render(" AND (business_date = {p2} OR business_date = '')");
    params.emplace_back(*business_date);
  }
  sql += " ORDER BY opened_at DESC LIMIT 1";
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, params, shift_row);
}

std::optional<RegisterShift> open_shift_of_register(db::DbState& db, std::string_view register_id,
                                                    const std::optional<std::string>& business_date) {
  return db.run([&](db::Connection& c) { return open_shift_in(c, register_id, business_date); });
}

void upsert_shift(db::Connection& c, const RegisterShift& s) {
  static constexpr std::string_view tmpl =
      "INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
      "closed_at, status, opening_float, closing_balance, total_sales, total_variance, notes) "
      "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}) "
      "ON CONFLICT(id) DO UPDATE SET register_id = excluded.register_id, business_date = excluded.business_date, "
      "opened_by_user_id = excluded.opened_by_user_id, opened_by_user_name = excluded.opened_by_user_name, "
      "opened_at = excluded.opened_at, closed_at = excluded.closed_at, status = excluded.status, "
      "opening_float = excluded.opening_float, closing_balance = excluded.closing_balance, "
      "total_sales = excluded.total_sales, total_variance = excluded.total_variance, notes = excluded.notes";
  static const db::RenderedSql sql(tmpl);
  c.execute(sql.in(c),
            {s.id, s.registerId, s.businessDate, s.openedByUserId, s.openedByUserName, s.openedAt, s.closedAt,
             s.status, s.openingFloat, s.closingBalance, s.totalSales, s.totalVariance, s.notes});
}

void business_day_open_in(db::Connection& c, const RegisterShift& shift, const std::optional<CashMovement>& opening) {
  c.execute(c.pick("INSERT OR IGNORE INTO business_days (business_date, state, opened_at) VALUES (?1, 'open', ?2)",
                   "INSERT INTO business_days (business_date, state, opened_at) VALUES ($1, 'open', $2) "
                   "ON CONFLICT (business_date) DO NOTHING"),
            {shift.businessDate, shift.openedAt});
  upsert_shift(c, shift);
  if (opening) cash_movement_upsert(c, *opening);
}

std::int64_t active_session_count_of_register(db::Connection& c, std::string_view register_id,
                                              std::string_view business_date) {
  return c.one(c.render("SELECT COUNT(*) FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
                        "AND (business_date = {p2} OR business_date = '')"),
               {std::string(register_id), std::string(business_date)}, [](const db::Row& r) { return r.i64(0); });
}

std::int64_t open_handover_count_of_register(db::Connection& c, std::string_view register_id) {
  return c.one(c.render("SELECT COUNT(*) FROM pending_handovers WHERE register_id = {p1} "
                        "AND status IN ('pending','disputed','awaiting_manager')"),
               {std::string(register_id)}, [](const db::Row& r) { return r.i64(0); });
}

void lock_day_opening(db::Connection& c, std::string_view register_id, std::string_view business_date) {
  lock_closure_day_shared(c, business_date);
  lock_register_key(c, register_id);
  // PostgreSQL: the day the drawer was left on too. A closure of it being
  // finalised decides what stays in the drawer and what goes to the safe:
  // read before it commits, the opening carried what the closure took to the
  // safe as well. A closure starting later waits, and then finds this day
  // opened on the drawer.
  if (c.is_postgres()) {
    const auto left_on = c.optional(
        "SELECT business_date FROM shifts WHERE register_id = $1 AND business_date < $2 "
        "ORDER BY business_date DESC LIMIT 1",
        {std::string(register_id), std::string(business_date)}, [](const db::Row& r) { return r.opt_text(0); });
    if (left_on && *left_on && !(*left_on)->empty()) lock_closure_day_shared(c, **left_on);
  }
}

namespace {

// Step 3 of the opening: the open shift answers when it is of the wanted
// date or undated, else the day before must be closed first.
RegisterShift answer_open_shift(const RegisterShift& open, const std::string& wanted) {
  if (open.businessDate == wanted || open.businessDate.empty()) return open;
  fail(coded_refusal("day.previous-open", {{"open", open.businessDate}, {"wanted", wanted}}));
}

}  // namespace

RegisterShift shift_ensure_active_db(db::DbState& db, const ShiftOpenRequest& req) {
  // The float is the day's first cash: every report, session and pay-out of
  // the day starts from it.
  if (req.opening_float) require_amount(*req.opening_float);
  // Cash put in a drawer is never below nothing: such a float would book a
  // withdrawal that never happened and leave a day no count can close.
  if (req.opening_float && *req.opening_float < 0) fail("Le fond de caisse ne peut pas être négatif");
  if (auto open = open_shift_of_register(db, req.register_id, std::nullopt)) return answer_open_shift(*open, req.business_date);
  try {
    return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> RegisterShift {
      auto name = req.user_name;
      if (!name)
        name = c.optional(c.render("SELECT name FROM users WHERE id = {p1} AND active"), {req.user_id},
                          [](const db::Row& r) { return r.text(0); });
      if (!name) fail("Utilisateur inactif ou introuvable");
      lock_day_opening(c, req.register_id, req.business_date);
      if (req.machine_id) registers::require_register_of_machine(c, req.register_id, *req.machine_id);
      // A till that opened the register meanwhile wins; answer with its shift.
      if (auto open = open_shift_in(c, req.register_id, std::nullopt)) return answer_open_shift(*open, req.business_date);
      RegisterShift shift;
      shift.id = new_id("shift");
      shift.registerId = req.register_id;
      shift.businessDate = req.business_date;
      shift.openedByUserId = req.user_id;
      shift.openedByUserName = *name;
      shift.openedAt = now_timestamp_text();
      shift.status = "open";
      // A day opened without a counted float opens on what its drawer was
      // left with; a float counted otherwise is booked against it in the
      // books (the difference came into the drawer, or left it, meanwhile).
      shift.openingFloat = req.opening_float ? *req.opening_float : register_opening_balance(c, req.register_id);
      std::optional<CashMovement> opening;
      if (shift.openingFloat > 0) {
        CashMovement m;
        m.id = new_id("cash");
        m.type = "opening_float";
        m.amount = shift.openingFloat;
        m.timestamp = shift.openedAt;
        m.note = coded_note_text("opening-float");
        m.userId = req.user_id;
        m.userName = *name;
        m.registerId = req.register_id;
        m.businessDate = req.business_date;
        m.shiftId = shift.id;
        m.sourceId = shift.id;
        opening = std::move(m);
      }
      // Before the shift is written: only a register's first day takes over.
      take_over_released_drawers(c, shift, shift.openingFloat);
      business_day_open_in(c, shift, opening);
      return shift;
    });
  } catch (const Error& e) {
    const std::string text = e.what();
    if (text == "Utilisateur inactif ou introuvable" || text == registers::kRevokedText || text.starts_with("kr:")) throw;
    // Without PostgreSQL's key (SQLite or an older till) a racing opener
    // meets the unique index: the shift it lost to is the answer.
    if (auto open = open_shift_of_register(db, req.register_id, std::nullopt)) {
      return answer_open_shift(*open, req.business_date);
    }
    fail(refusal_normalize(text));
  }
}

std::string closed_at_text() { return db::rfc3339_auto(kr::now()); }

std::optional<RegisterShift> shift_close(db::DbState& db, std::string_view register_id, double closing_balance,
                                         const std::optional<std::string>& notes) {
  if (!std::isfinite(closing_balance) || closing_balance < 0) fail("Closing balance must be a non-negative number");
  require_amount(closing_balance);
  std::optional<std::string> note;
  if (notes) {
    std::string trimmed(trim_unicode_white_space(*notes));
    if (!trimmed.empty()) note = std::move(trimmed);
  }
  if (note) require_name(*note);
  const std::string closed_at = closed_at_text();
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> std::optional<RegisterShift> {
    // The day is learnt from the row: read it, take the keys, lock it, check.
    auto seen = open_shift_in(c, register_id, std::nullopt);
    if (!seen) return std::nullopt;
    lock_closure_day_shared(c, seen->businessDate);
    lock_register_key(c, register_id);
    auto shift = open_shift_in(c, register_id, std::nullopt, true);
    if (!shift) return std::nullopt;
    if (shift->businessDate != seen->businessDate) lock_closure_day_shared(c, shift->businessDate);
    if (active_session_count_of_register(c, shift->registerId, shift->businessDate) > 0) {
      fail("All active cashier sessions must be closed first");
    }
    if (open_handover_count_of_register(c, register_id) > 0) {
      fail("Une passation de caisse doit être résolue avant de clôturer la journée");
    }
    const CashReport report = cash_report(c, shift_report_scope(*shift));
    const double variance = closing_balance - report.theoreticalExpected;
    if (reaches(std::fabs(variance), 0.01) && !note) {
      fail("A variance note is required when counted cash differs from expected cash");
    }
    shift->status = "closed";
    shift->closedAt = closed_at;
    shift->closingBalance = closing_balance;
    shift->totalSales = report.netSales;
    shift->totalVariance = variance;
    shift->notes = note;
    upsert_shift(c, *shift);
    return shift;
  });
}

}  // namespace kr::cash
