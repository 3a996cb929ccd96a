#include "db/cash/cash_transfers.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_report.h"
#include "db/error.h"
#include "db/ledger/bank_account.h"
#include "db/open/final_period_guards.h"
#include "db/open/open_backfills.h"
#include "db/phone/phone_devices.h"
#include "db/sales/money.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"

namespace kr::cash {

const std::string_view kTransferColumns =
    "id, from_location, to_location, amount, actor_id, actor_name, occurred_at, closure_id, note";

CashTransfer cash_transfer_row(const db::Row& r) {
  return CashTransfer{r.text(0), r.text(1), r.text(2), r.real(3), r.text(4),
                      r.text(5), r.text(6), r.opt_text(7), r.text(8)};
}

bool cash_transfer_matches(const CashTransfer& a, const CashTransfer& b) {
  return a.fromLocation == b.fromLocation && a.toLocation == b.toLocation && a.actorId == b.actorId &&
         a.note == b.note && std::fabs(a.amount - b.amount) < 1e-6;
}

void refresh_cash_locations(db::Connection& c) { db::cash_location_backfill(c); }

double payment_location_balance(db::Connection& c, std::string_view location_id) {
  const bool bank = c.exists(c.render("SELECT 1 FROM cash_locations WHERE id = {p1} AND kind = 'bank'"),
                             {std::string(location_id)});
  if (bank) return ledger::bank_balance_at(c, local_date_today());
  return c.one(c.render("SELECT CAST(COALESCE((SELECT SUM(amount) FROM cash_transfers WHERE to_location = {p1}), 0) "
                        "- COALESCE((SELECT SUM(amount) FROM cash_transfers WHERE from_location = {p1}), 0) "
                        "- COALESCE((SELECT SUM(total_net) FROM payroll_periods WHERE payment_location_id = {p1} "
                        "AND status = 'paid'), 0) "
                        "- COALESCE((SELECT SUM(amount) FROM staff_payments WHERE location_id = {p1} "
                        "AND cancelled_at IS NULL), 0) AS DOUBLE PRECISION)"),
               {std::string(location_id)}, [](const db::Row& r) { return r.real(0); });
}

double register_opening_balance(db::Connection& c, std::string_view register_id) {
  const std::string reg(register_id);
  struct Shift {
    std::string id, date;
  };
  auto shift = c.optional(c.render("SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                                   "ORDER BY opened_at DESC LIMIT 1"),
                          {reg}, [](const db::Row& r) { return Shift{r.text(0), r.text(1)}; });
  if (!shift) {
    struct Left {
      double amount = 0;
      std::string day;
    };
    auto left = [](const db::Row& r) { return Left{r.real(0), r.text(1)}; };
    // The closure of the latest day, not the one made last: days may be
    // closed out of order, and an earlier day's closure carries on the
    // whole count of a drawer that already went on into a later day.
    const auto carried = c.optional(c.render("SELECT cr.carried, c.business_date FROM closure_registers cr JOIN "
                                             "closures c ON c.id = cr.closure_id WHERE cr.register_id = {p1} "
                                             "ORDER BY c.business_date DESC, c.closed_at DESC LIMIT 1"),
                                    {reg}, left);
    // Less what the closure that stamped it took to the safe: a closure
    // held elsewhere (a till's own file moved into the shop, whose closure
    // of a day the shop still held open stayed out) left only the rest.
    const auto closing = c.optional(
        c.render("SELECT CAST(COALESCE(s.closing_balance, 0) - COALESCE((SELECT t.amount FROM cash_transfers t "
                 "WHERE t.id = s.closure_id || ':' || s.register_id || ':withdrawal'), 0) AS DOUBLE PRECISION), "
                 "s.business_date FROM shifts s WHERE s.register_id = {p1} AND s.status = 'closed' "
                 "ORDER BY s.closed_at DESC, s.opened_at DESC LIMIT 1"),
        {reg}, left);
    // A shift closed on a day after the last closure's (closed by the till,
    // its day not sealed yet) left the drawer with what it counted, as the
    // books read it; the older closure's amount is no longer there.
    double held = 0;
    if (closing && (!carried || closing->day > carried->day)) held = closing->amount;
    else if (carried) held = carried->amount;
    if (held <= 0) return held;
    // What a register bound in this released one's place took since its
    // last shift: no transfer leaves a drawer otherwise while it has no day.
    const auto last_opened = c.optional(c.render("SELECT MAX(opened_at) FROM shifts WHERE register_id = {p1}"), {reg},
                                        [](const db::Row& r) { return r.opt_text(0); })
                                 .value_or(std::nullopt);
    for (const auto& t : released_drawer_takeovers(c))
      if (t.from == reg && (!last_opened || t.occurred_at > *last_opened)) held -= t.amount;
    return std::max(held, 0.0);
  }
  // The drawer's last finished session tells what it holds: its count, or,
  // left uncounted (an end without a count, a start that took the register
  // over), nothing; an older count no longer holds the cash taken since.
  // Ordered as the day's closure picks the drawer's last count.
  auto count = c.optional(c.render("SELECT actual_cash FROM work_sessions WHERE register_id = {p1} "
                                   "AND business_date = {p2} AND status <> 'active' "
                                   "AND handed_over_to_session_id IS NULL "
                                   "ORDER BY COALESCE(end_time, start_time) DESC, start_time DESC, id DESC LIMIT 1"),
                          {reg, shift->date}, [](const db::Row& r) { return r.opt_real(0); })
                   .value_or(std::nullopt);
  const bool working = c.exists(c.render("SELECT 1 FROM work_sessions WHERE register_id = {p1} "
                                         "AND status = 'active' AND actual_cash IS NULL"),
                                {reg});
  if (count && !working) return *count;
  return cash_report(c, CashReportFilter{reg, shift->date, shift->id, std::nullopt}).custodyExpected;
}

std::string drawer_takeover_id(std::string_view shift_id, std::string_view register_id) {
  return std::string(shift_id) + std::string(kDrawerTakeoverMark) + std::string(register_id);
}

std::vector<DrawerTakeover> released_drawer_takeovers(db::Connection& c) {
  // Read for every drawer's balance, so picked by the id a first day gives
  // them (drawer_takeover_id) before anything else is asked of a transfer:
  // between two drawers, no closure's, and moving no session (a leg
  // "<id>:out", which a caller's transfer under such an id would have).
  return c.list(c.render("SELECT t.id, t.from_location, t.to_location, t.occurred_at, t.amount, substr(" +
                         db::timed_row_when("cash_transfers", "t.") + ", 1, 10) FROM cash_transfers t "
                         "JOIN cash_locations f ON f.id = t.from_location AND f.kind = 'register' "
                         "JOIN cash_locations d ON d.id = t.to_location AND d.kind = 'register' "
                         "WHERE t.id LIKE {p1} AND t.closure_id IS NULL "
                         "AND NOT EXISTS (SELECT 1 FROM cash_movements m WHERE m.id = t.id || ':out') "
                         "ORDER BY t.occurred_at, t.id"),
                {"%" + std::string(kDrawerTakeoverMark) + "%"}, [](const db::Row& r) {
                  return DrawerTakeover{r.text(0), r.text(1), r.text(2), r.text(3), r.text(5), r.real(4)};
                });
}

double take_over_released_drawers(db::Connection& c, const RegisterShift& shift, double opening_float) {
  if (!(opening_float >= 0.005)) return 0;
  if (c.exists(c.render("SELECT 1 FROM shifts WHERE register_id = {p1}"), {shift.registerId})) return 0;
  struct Released {
    std::string id, name, last_day;
  };
  const auto released = c.list(
      c.render("SELECT r.id, r.name, (SELECT s.business_date FROM shifts s WHERE s.register_id = r.id "
               "ORDER BY s.opened_at DESC, s.id DESC LIMIT 1) FROM registers r WHERE r.machine_id IS NULL "
               "AND r.archived_at IS NULL AND r.id <> {p1} AND r.id NOT LIKE {p2} "
               "AND EXISTS (SELECT 1 FROM shifts s WHERE s.register_id = r.id) "
               "ORDER BY (SELECT MAX(s.opened_at) FROM shifts s WHERE s.register_id = r.id) DESC, r.id"),
      // A phone's drawer is the phone's own, though its register may hold no
      // machine id (one bound meanwhile by another PC): never a released one.
      {shift.registerId, std::string(phone::kPhoneRegisterPrefix) + "%"},
      [](const db::Row& r) { return Released{r.text(0), r.text(1), r.opt_text(2).value_or("")}; });
  if (released.empty()) return 0;
  // Each released drawer's key, and its last day's, before anything is
  // written: a revoke, another register's first day or that day's closure
  // settle what the drawer holds first.
  for (const auto& from : released) {
    lock_register_key(c, from.id);
    if (!from.last_day.empty()) lock_closure_day_shared(c, from.last_day);
  }
  refresh_cash_locations(c);
  double taken = 0;
  for (const auto& from : released) {
    const double wanted = opening_float - taken;
    if (wanted < 0.005) break;
    if (c.exists(c.render("SELECT 1 FROM registers WHERE id = {p1} AND machine_id IS NOT NULL"), {from.id})) continue;
    if (c.exists(c.render("SELECT 1 FROM shifts WHERE register_id = {p1} AND status = 'open'"), {from.id})) continue;
    // A drawer whose last day is not closed yet is that day's closure's to
    // settle: the notes it takes to the safe would stand in both places.
    if (!c.exists(c.render("SELECT 1 FROM closures WHERE business_date = {p1}"), {from.last_day})) continue;
    const double amount = std::round(std::min(wanted, register_opening_balance(c, from.id)) * 100) / 100;
    if (amount < 0.005) continue;
    insert_cash_transfer(c,
                         CashTransfer{drawer_takeover_id(shift.id, from.id), from.id, shift.registerId, amount,
                                      shift.openedByUserId, shift.openedByUserName, shift.openedAt, std::nullopt,
                                      "Fond de caisse repris de " + from.name},
                         shift.businessDate);
    taken += amount;
  }
  return taken;
}

namespace {

std::optional<RegisterCashContext> open_shift_seen(db::Connection& c, const std::string& reg, bool for_update) {
  std::string sql = c.render("SELECT id, business_date FROM shifts WHERE register_id = {p1} AND status = 'open' "
                             "ORDER BY opened_at DESC LIMIT 1");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {reg}, [&](const db::Row& r) {
    RegisterCashContext ctx;
    ctx.register_id = reg;
    ctx.shift_id = r.text(0);
    ctx.business_date = r.text(1);
    return ctx;
  });
}

RegisterCashContext register_cash_context(db::Connection& c, const std::string& reg) {
  auto ctx = open_shift_seen(c, reg, true);
  if (!ctx) fail("Cette caisse n'a pas de journée ouverte");
  // A shift opened meanwhile for another day: its day's key as well.
  lock_closure_day_shared(c, ctx->business_date);
  std::string sql = c.render("SELECT id FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
                             "AND actual_cash IS NULL AND (business_date = {p2} OR business_date = '') "
                             "ORDER BY start_time DESC LIMIT 1");
  if (c.is_postgres()) sql += " FOR UPDATE";
  auto session = c.optional(sql, {reg, ctx->business_date}, [](const db::Row& r) { return r.text(0); });
  if (!session) fail("Cette caisse n'a pas de session active disponible");
  ctx->session_id = *session;
  ctx->available =
      cash_report(c, CashReportFilter{reg, ctx->business_date, ctx->shift_id, std::nullopt}).custodyExpected;
  return *ctx;
}

// PostgreSQL keys before any row: the closure keys of the days of the
// drawers involved, their register keys, then the transfer id's own key.
void take_transfer_keys(db::Connection& c, const CashTransfer& t) {
  if (!c.is_postgres()) return;
  std::set<std::string> ids{t.fromLocation, t.toLocation};
  std::set<std::string> days, registers;
  for (const auto& id : ids) {
    if (auto seen = open_shift_seen(c, id, false)) {
      days.insert(seen->business_date);
      registers.insert(id);
    }
  }
  for (const auto& d : days) lock_closure_day_shared(c, d);
  for (const auto& r : registers) lock_register_key(c, r);
  c.execute("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {t.id});
}

}  // namespace

void insert_cash_transfer(db::Connection& c, const CashTransfer& t, const std::string& day) {
  c.execute(c.render("INSERT INTO cash_transfers (" + std::string(kTransferColumns) +
                     ", business_date) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10})"),
            {t.id, t.fromLocation, t.toLocation, t.amount, t.actorId, t.actorName, t.occurredAt, t.closureId, t.note,
             day});
}

void apply_transfer_leg(db::Connection& c, const CashTransfer& t, const RegisterCashContext& ctx,
                        std::string_view type, std::string_view direction) {
  CashMovement m;
  m.id = t.id + ":" + std::string(direction);
  m.type = std::string(type);
  m.amount = t.amount;
  m.timestamp = t.occurredAt;
  m.note = trim_unicode_white_space(t.note).empty() ? "Transfert de trésorerie" : t.note;
  m.userId = t.actorId;
  m.userName = t.actorName;
  m.registerId = ctx.register_id;
  m.businessDate = ctx.business_date;
  m.sessionId = ctx.session_id;
  m.shiftId = ctx.shift_id;
  m.sourceId = t.id;
  cash_movement_upsert(c, m);
  c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash + {p1} WHERE id = {p2}"),
            {type == "add" ? t.amount : -t.amount, ctx.session_id});
}

CashTransfer cash_transfer_post(db::DbState& db, CashTransfer t) {
  if (trim_unicode_white_space(t.id).empty()) fail("Identifiant de transfert requis");
  if (t.fromLocation == t.toLocation) fail("Le départ et la destination doivent être différents");
  // On the cent, as every drawer movement: below half of one a leg would
  // read 0,00 while the drawer's expected cash moved.
  if (!std::isfinite(t.amount) || !(sales::round_cents(t.amount) > 0)) fail("Le montant du transfert doit être positif");
  require_amount(t.amount);
  t.amount = sales::round_cents(t.amount);
  require_id(t.id);
  require_name(t.note);
  ledger::keep_months_before(db, local_date_today());
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> CashTransfer {
    take_transfer_keys(c, t);
    refresh_cash_locations(c);
    if (auto stored = c.optional(c.render("SELECT " + std::string(kTransferColumns) +
                                          " FROM cash_transfers WHERE id = {p1}"),
                                 {t.id}, cash_transfer_row)) {
      if (!cash_transfer_matches(*stored, t)) fail("Cet identifiant de transfert est déjà utilisé");
      return *stored;
    }
    // A drawer's leg carries the transfer's id as its source, and the cash
    // report reads a deposit whose source is a shift as that shift's float:
    // under a shift's id the money would reach no drawer. The books read
    // one whose source is a customer as that customer's payment.
    if (c.exists(c.render("SELECT 1 FROM shifts WHERE id = {p1} UNION ALL SELECT 1 FROM contacts WHERE id = {p1}"),
                 {t.id}))
      fail("Cet identifiant de transfert est déjà utilisé");
    // Location rows in id order, so two transfers over the same places queue.
    std::vector<std::string> ids{t.fromLocation, t.toLocation};
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> kinds;
    for (const auto& id : ids) {
      std::string sql = c.render("SELECT kind FROM cash_locations WHERE id = {p1} AND archived_at IS NULL");
      if (c.is_postgres()) sql += " FOR UPDATE";
      auto kind = c.optional(sql, {id}, [](const db::Row& r) { return r.text(0); });
      if (!kind) fail("Lieu de trésorerie introuvable ou archivé");
      kinds.push_back(*kind);
    }
    std::optional<RegisterCashContext> from_ctx, to_ctx;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (kinds[i] != "register") continue;
      auto ctx = register_cash_context(c, ids[i]);
      (ids[i] == t.fromLocation ? from_ctx : to_ctx) = std::move(ctx);
    }
    const double available = from_ctx ? from_ctx->available : payment_location_balance(c, t.fromLocation);
    if (t.amount > available + 1e-6) fail("Fonds insuffisants dans le lieu de départ");
    // A drawer's cash moves on the day its drawer is open for, which after
    // midnight may still be the day before; anything else on the day it is made.
    const RegisterCashContext* drawer = from_ctx ? &*from_ctx : to_ctx ? &*to_ctx : nullptr;
    insert_cash_transfer(c, t, drawer && !drawer->business_date.empty() ? drawer->business_date : local_date_today());
    if (from_ctx) apply_transfer_leg(c, t, *from_ctx, "remove", "out");
    if (to_ctx) apply_transfer_leg(c, t, *to_ctx, "add", "in");
    return t;
  });
}

std::vector<CashTransfer> cash_transfers_read(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT " + std::string(kTransferColumns) + " FROM cash_transfers ORDER BY occurred_at DESC, id DESC",
                  {}, cash_transfer_row);
  });
}

std::vector<CashLocation> cash_locations_read(db::DbState& db) {
  ledger::keep_months_before(db, local_date_today());
  return db.transact([](db::Connection& c) {
    refresh_cash_locations(c);
    auto rows = c.list("SELECT id, kind, name, archived_at FROM cash_locations ORDER BY CASE kind WHEN 'register' "
                       "THEN 0 WHEN 'safe' THEN 1 ELSE 2 END, name",
                       {}, [](const db::Row& r) { return CashLocation{r.text(0), r.text(1), r.text(2), r.opt_text(3)}; });
    for (auto& l : rows) {
      l.balance = l.kind == "register" ? register_opening_balance(c, l.id) : payment_location_balance(c, l.id);
    }
    return rows;
  });
}

}  // namespace kr::cash
