#include "db/cash/day_closure.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_transfers.h"
#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/util/table_date_column.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"

namespace kr::cash {

namespace {

constexpr std::string_view kClosureColumns = "id, business_date, closed_at, closed_by, note, state";
constexpr std::string_view kClosureRegisterColumns =
    "closure_id, register_id, opening, expected, counted, variance, withdrawn_transfer_id, carried, verified, "
    "counted_assumed";

// Every dated document table, in the order the closure stamps them.
constexpr const char* kStampedTables[] = {"cash_movements", "expenses",          "sales",
                                          "supplier_payments", "purchase_receipts", "purchase_returns",
                                          "shifts",         "work_sessions"};

const char* mode_text(CashControlMode m) {
  switch (m) {
    case CashControlMode::Off:
      return "off";
    case CashControlMode::Light:
      return "light";
    case CashControlMode::Full:
      break;
  }
  return "full";
}

std::string trimmed(const std::string& s) { return std::string(trim_unicode_white_space(s)); }

}  // namespace

std::optional<DayClosure> closure_by_date(db::Connection& c, const std::string& business_date) {
  auto closure = c.optional("SELECT " + std::string(kClosureColumns) +
                                c.render(" FROM closures WHERE business_date = {p1}"),
                            {business_date}, [](const db::Row& r) {
                              return DayClosure{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), {}};
                            });
  if (!closure) return std::nullopt;
  closure->registers = c.list("SELECT " + std::string(kClosureRegisterColumns) +
                                  c.render(" FROM closure_registers WHERE closure_id = {p1} ORDER BY register_id"),
                              {closure->id}, [](const db::Row& r) {
                                return ClosureRegisterRow{r.text(0),     r.text(1), r.real(2),    r.real(3),
                                                          r.real(4),     r.real(5), r.opt_text(6), r.real(7),
                                                          r.boolean(8), r.boolean(9)};
                              });
  return closure;
}

std::optional<DayClosure> closure_read(db::DbState& db, const std::string& business_date) {
  return db.run([&](db::Connection& c) { return closure_by_date(c, business_date); });
}

ClosureDraftRegister closure_draft_line(const std::string& register_id, const std::string& name,
                                        const CashReport& report, const SessionFigures& f,
                                        std::int64_t unresolved_handovers, CashControlMode mode) {
  ClosureDraftRegister line;
  line.registerId = register_id;
  line.registerName = name;
  line.opening = report.openingFloat;
  line.theoreticalExpected = report.theoreticalExpected;
  line.custodyExpected = report.custodyExpected;
  const bool count_available = f.active == 0 && f.last_counted;
  if (count_available) {
    line.counted = f.final_cash;
  } else if (mode != CashControlMode::Full) {
    line.counted = report.custodyExpected;
    line.countedAssumed = true;
  }
  line.verified = count_available && f.without_opening == 0 &&
                  std::fabs(f.final_cash - (f.final_variance + report.theoreticalExpected + report.handoverAdjustment)) <
                      0.01;
  if (line.counted) {
    line.variance = *line.counted - report.theoreticalExpected;
    line.suggestedCarried = std::max(0.0, std::min(line.opening, *line.counted));
  }
  line.sessionCount = f.sessions;
  line.activeSessionCount = f.active;
  line.uncountedSessionCount = f.uncounted;
  line.unresolvedHandoverCount = unresolved_handovers;
  return line;
}

namespace {

// Whether the register has opened a day after `day`: its drawer then went on
// into it with all it held.
// Read through the days' index, from the day on: the register's own index
// would walk every shift of its history.
bool drawer_went_on(db::Connection& c, const std::string& register_id, const std::string& day) {
  return c.exists(c.pick("SELECT 1 FROM shifts INDEXED BY idx_shifts_day WHERE business_date > ?2 AND register_id = ?1",
                         "SELECT 1 FROM shifts WHERE business_date > $2 AND register_id = $1"),
                  {register_id, day});
}

// A drawer whose day a closure this database does not hold already closed:
// a till's own file moved into the shop while the shop still held that day
// open brings its shifts closed and stamped by the till's closure, which
// stays out of the shop so that the shop's Z can close the day. Such a
// drawer is closed as that closure left it: its count and difference as
// its shifts hold them, its withdrawal already in the safe, the rest left
// in it.
struct ClosedElsewhere {
  double counted = 0;
  double variance = 0;
  double carried = 0;
  std::optional<std::string> transfer_id;
};

std::optional<ClosedElsewhere> closed_elsewhere(db::Connection& c, const std::string& register_id,
                                                const std::string& day) {
  if (c.exists(c.render("SELECT 1 FROM shifts s WHERE s.register_id = {p1} AND s.business_date = {p2} AND "
                        "(s.status <> 'closed' OR s.closure_id IS NULL OR "
                        "EXISTS (SELECT 1 FROM closures k WHERE k.id = s.closure_id))"),
               {register_id, day}))
    return std::nullopt;
  struct Last {
    std::string closure_id;
    double counted = 0, variance = 0;
  };
  const auto last = c.optional(
      c.render("SELECT closure_id, CAST(COALESCE(closing_balance, 0) AS DOUBLE PRECISION), "
               "CAST(total_variance AS DOUBLE PRECISION) FROM shifts WHERE register_id = {p1} AND business_date = {p2} "
               "ORDER BY opened_at DESC, id DESC LIMIT 1"),
      {register_id, day}, [](const db::Row& r) { return Last{r.text(0), r.real(1), r.real(2)}; });
  if (!last) return std::nullopt;
  ClosedElsewhere out{last->counted, last->variance, std::max(0.0, last->counted), std::nullopt};
  const std::string transfer = last->closure_id + ":" + register_id + ":withdrawal";
  if (auto withdrawn = c.optional(c.render("SELECT CAST(amount AS DOUBLE PRECISION) FROM cash_transfers WHERE id = {p1}"),
                                  {transfer}, [](const db::Row& r) { return r.real(0); })) {
    out.transfer_id = transfer;
    out.carried = std::max(0.0, last->counted - *withdrawn);
  }
  return out;
}

}  // namespace

ClosureDraft closure_draft_in(db::Connection& c, const std::string& day) {
  ClosureDraft draft;
  draft.businessDate = day;
  draft.alreadyFinalized = closure_by_date(c, day).has_value();
  const CashControlMode mode = cash_control_mode_read(c);
  draft.cashControlMode = mode_text(mode);
  struct Reg {
    std::string id, name;
  };
  auto registers = c.list(
      c.render("SELECT r.id, r.name FROM registers r WHERE EXISTS(SELECT 1 FROM shifts s WHERE s.register_id = r.id "
               "AND s.business_date = {p1}) OR EXISTS(SELECT 1 FROM work_sessions w WHERE w.register_id = r.id "
               "AND w.business_date = {p1}) OR EXISTS(SELECT 1 FROM cash_movements m WHERE m.register_id = r.id "
               "AND m.business_date = {p1}) ORDER BY r.name, r.id"),
      {day}, [](const db::Row& r) { return Reg{r.text(0), r.text(1)}; });
  bool complete = !draft.alreadyFinalized && !registers.empty();
  for (const auto& reg : registers) {
    const CashReport report = cash_report(c, register_day_scope(reg.id, day));
    SessionFigures f = c.one(
        c.render("SELECT COUNT(*), "
                 "CAST(COALESCE(SUM(CASE WHEN status = 'active' THEN 1 ELSE 0 END), 0) AS BIGINT), "
                 "CAST(COALESCE(SUM(CASE WHEN actual_cash IS NULL THEN 1 ELSE 0 END), 0) AS BIGINT), "
                 "CAST(COALESCE(SUM(CASE WHEN status <> 'active' AND handed_over_to_session_id IS NULL "
                 "AND actual_cash IS NOT NULL THEN 1 ELSE 0 END), 0) AS BIGINT), "
                 "CAST(COALESCE(SUM(CASE WHEN opening_cash IS NULL THEN 1 ELSE 0 END), 0) AS BIGINT) "
                 "FROM work_sessions WHERE register_id = {p1} AND business_date = {p2}"),
        {reg.id, day}, [](const db::Row& r) {
          return SessionFigures{r.i64(0), r.i64(1), r.i64(2), r.i64(3), 0, 0, r.i64(4)};
        });
    // One drawer per register: a session started after another one ended
    // opens on the whole day's expected cash, so the drawer's last count is
    // what it holds and its variance the day's. Adding the counts would
    // count the first session's cash twice; and a session that ended
    // uncounted before it (a manager taking over the till) is counted by it.
    c.each(c.render("SELECT CAST(actual_cash AS DOUBLE PRECISION), CAST(COALESCE(variance, 0) AS DOUBLE PRECISION) "
                    "FROM work_sessions WHERE register_id = {p1} AND business_date = {p2} AND status <> 'active' "
                    "AND handed_over_to_session_id IS NULL "
                    "ORDER BY COALESCE(end_time, start_time) DESC, start_time DESC, id DESC LIMIT 1"),
           {reg.id, day}, [&](const db::Row& r) {
             if (const auto counted = r.opt_real(0)) {
               f.last_counted = true;
               f.final_cash = *counted;
               f.final_variance = r.real(1);
             }
           });
    const std::int64_t handovers =
        c.one(c.render("SELECT COUNT(*) FROM pending_handovers WHERE register_id = {p1} AND business_date = {p2} "
                       "AND status IN ('pending','disputed','awaiting_manager')"),
              {reg.id, day}, [](const db::Row& r) { return r.i64(0); });
    auto line = closure_draft_line(reg.id, reg.name, report, f, handovers, mode);
    // A drawer that has already opened a later day went on with all it held.
    if (!draft.alreadyFinalized && line.counted && drawer_went_on(c, reg.id, day))
      line.suggestedCarried = std::max(0.0, *line.counted);
    bool passes = line.counted && line.unresolvedHandoverCount == 0 &&
                  (mode != CashControlMode::Full || (line.activeSessionCount == 0 && line.uncountedSessionCount == 0));
    if (!draft.alreadyFinalized) {
      if (const auto closed = closed_elsewhere(c, reg.id, day)) {
        // Its closure took a count it had, or assumed one under its own mode.
        line.countedAssumed = line.countedAssumed || !line.counted;
        line.counted = closed->counted;
        line.variance = closed->variance;
        line.suggestedCarried = closed->carried;
        passes = true;
      }
    }
    complete = complete && passes;
    draft.registers.push_back(std::move(line));
  }
  draft.reconciliationComplete = complete;
  const bool stamps = c.exists("SELECT 1 FROM schema_migrations WHERE id = 'financial-posting-stamps-v1'");
  draft.canFinalize = complete && stamps;
  return draft;
}

ClosureDraft closure_draft_read(db::DbState& db, const std::string& business_date) {
  return db.run([&](db::Connection& c) { return closure_draft_in(c, business_date); });
}

std::map<std::string, double> closure_carries_check(const ClosureDraft& draft,
                                                    const std::vector<ClosureRegisterInput>& registers,
                                                    const std::string& note) {
  if (!draft.canFinalize) fail("La reconciliation contient encore des sessions ou passations non resolues");
  std::map<std::string, double> carried;
  for (const auto& in : registers) {
    if (!std::isfinite(in.carried) || in.carried < 0) fail("Le report de caisse doit etre un montant positif valide");
    require_amount(in.carried);
    if (!carried.emplace(in.registerId, in.carried).second) fail("Une caisse apparait plusieurs fois dans la cloture");
  }
  std::set<std::string> drafted;
  for (const auto& line : draft.registers) drafted.insert(line.registerId);
  if (drafted.size() != carried.size() ||
      !std::all_of(drafted.begin(), drafted.end(), [&](const std::string& id) { return carried.contains(id); })) {
    fail("Chaque caisse de la journee doit avoir un report explicite");
  }
  for (const auto& line : draft.registers) {
    // An expected cash taken as counted can fall below zero (a refund paid
    // out of a drawer opened on nothing); keeping nothing in it is then
    // all a closure can do, and refusing that would leave the day unclosable.
    if (carried[line.registerId] > std::max(line.counted.value_or(0), 0.0) + 0.000001) {
      fail("Le report de " + line.registerName + " depasse le montant compte");
    }
  }
  const bool variance = std::any_of(draft.registers.begin(), draft.registers.end(), [](const auto& line) {
    return line.variance && std::fabs(*line.variance) >= 0.01;
  });
  if (variance && trim_unicode_white_space(note).empty()) {
    fail("Une note responsable est requise lorsque la journee comporte un ecart");
  }
  return carried;
}

namespace {

void lock_closure_day_exclusive(db::Connection& c, const std::string& day) {
  if (!c.is_postgres()) return;
  c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"closure:" + day});
  // Every table a till writes a dated row into, the purchase side included:
  // a purchase committed mid-closure would otherwise land unstamped in the
  // closed day.
  c.execute("LOCK TABLE shifts, work_sessions, pending_handovers, cash_movements, expenses, sales, "
            "supplier_payments, purchase_receipts, purchase_returns IN SHARE ROW EXCLUSIVE MODE");
  c.exists("SELECT state FROM business_days WHERE business_date = $1 FOR UPDATE", {day});
}

}  // namespace

DayClosure day_closure_finalize(db::DbState& db, const ClosureRequest& req) {
  if (trimmed(req.closure_id).empty() || trimmed(req.business_date).empty()) {
    fail("Identifiant et date de cloture requis");
  }
  // The id is also the withdrawal's transfer id and stamps the day's rows.
  require_id(req.closure_id);
  const std::string& day = req.business_date;
  const std::string note = trimmed(req.note);
  require_name(note);
  DayClosure stored = db.run([&](db::Connection& c) -> DayClosure {
    db::Transaction tx(c, db::TxMode::Immediate);
    lock_closure_day_exclusive(c, day);
    if (auto existing = closure_by_date(c, day)) return *existing;  // rolled back: nothing written
    // A day of a final period is the books' as they stand: its closure would
    // book the drawers' differences into them.
    db::require_day_not_final(c, day);
    refresh_cash_locations(c);
    const ClosureDraft draft = closure_draft_in(c, day);
    auto carried = closure_carries_check(draft, req.registers, req.note);
    if (draft.cashControlMode != "full") {
      for (const auto& line : draft.registers) {
        c.execute(c.render("UPDATE work_sessions SET status = 'completed', end_time = {p1} "
                           "WHERE register_id = {p2} AND business_date = {p3} AND status = 'active'"),
                  {req.closed_at, line.registerId, day});
      }
    }
    c.execute(c.render("INSERT INTO closures (id, business_date, closed_at, closed_by, note, state) "
                       "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'final')"),
              {req.closure_id, day, req.closed_at, req.actor_id, note});
    for (const auto& line : draft.registers) {
      const double counted = line.counted.value_or(line.custodyExpected);
      const auto closed = closed_elsewhere(c, line.registerId, day);
      // What such a drawer holds was settled by its own closure.
      if (closed && std::fabs(carried[line.registerId] - closed->carried) >= 0.005)
        fail(fmt::format("La caisse {} est deja cloturee : son report est de {:.2f}", line.registerName,
                         closed->carried));
      const double keep = closed ? closed->carried : carried[line.registerId];
      const double withdrawn = closed ? 0.0 : std::max(counted - keep, 0.0);
      // Taken to the safe now, the money of a drawer that went on into a
      // later day would stand in both places.
      if (withdrawn >= 0.005 && drawer_went_on(c, line.registerId, day))
        fail("La caisse " + line.registerName +
             " a deja ouvert une journee suivante avec tout son comptage : laissez-le entier dans le tiroir");
      std::optional<std::string> transfer_id = closed ? closed->transfer_id : std::nullopt;
      if (withdrawn >= 0.005) {
        transfer_id = req.closure_id + ":" + line.registerId + ":withdrawal";
        insert_cash_transfer(c, CashTransfer{*transfer_id, line.registerId, "safe-main", withdrawn, req.actor_id,
                                             req.actor_name, req.closed_at, req.closure_id,
                                             "Retrait de cloture " + day},
                             day);
      }
      c.execute(c.render("INSERT INTO closure_registers (" + std::string(kClosureRegisterColumns) +
                         ") VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10})"),
                {req.closure_id, line.registerId, line.opening, line.theoreticalExpected, counted,
                 line.variance.value_or(0), transfer_id, keep, line.verified, line.countedAssumed});
      const CashReport report = cash_report(c, register_day_scope(line.registerId, day));
      c.execute(c.render("UPDATE shifts SET status = 'closed', closed_at = {p1}, closing_balance = {p2}, "
                         "total_sales = {p3}, total_variance = {p4}, notes = {p5} "
                         "WHERE register_id = {p6} AND business_date = {p7} AND status = 'open'"),
                {req.closed_at, counted, report.netSales, line.variance.value_or(0), note, line.registerId, day});
    }
    for (const char* table : kStampedTables) {
      c.execute(c.render("UPDATE " + std::string(table) + " SET closure_id = {p1} WHERE closure_id IS NULL AND " +
                         table_date_column(table) + " <= {p2}"),
                {req.closure_id, day});
    }
    c.execute(c.render("INSERT INTO business_days (business_date, state, opened_at, closed_at, closure_id) "
                       "VALUES ({p1}, 'closed', {p2}, {p2}, {p3}) ON CONFLICT (business_date) DO UPDATE SET "
                       "state = 'closed', closed_at = excluded.closed_at, closure_id = excluded.closure_id"),
              {day, req.closed_at, req.closure_id});
    auto written = closure_by_date(c, day);
    if (!written) fail("La cloture n'a pas pu etre relue");
    tx.commit();
    return *written;
  });
  return stored;
}

}  // namespace kr::cash
