#include "db/cash/cash_report.h"

#include "db/cash/shifts.h"
#include "db/util/utf8.h"

namespace kr::cash {

namespace {

// The scope clauses; CAST keeps a NULL parameter typed on PostgreSQL.
constexpr std::string_view kRegister = "(CAST({p1} AS TEXT) IS NULL OR register_id = {p1})";
constexpr std::string_view kDate = "(CAST({p2} AS TEXT) IS NULL OR business_date = {p2})";
constexpr std::string_view kShiftOfRow =
    "(CAST({p3} AS TEXT) IS NULL OR shift_id = {p3} OR "
    "(shift_id IS NULL AND CAST({p2} AS TEXT) IS NOT NULL AND business_date = {p2}))";
constexpr std::string_view kSession = "(CAST({p4} AS TEXT) IS NULL OR session_id = {p4})";

std::string four_clauses() {
  return std::string(kRegister) + " AND " + std::string(kDate) + " AND " + std::string(kShiftOfRow) + " AND " +
         std::string(kSession);
}

struct Statements {
  std::string shifts, movements, sales, handovers, session_count, non_cash;
};

Statements make(db::Dialect d) {
  auto r = [d](const std::string& t) { return db::render_sql(d, t); };
  Statements s;
  s.shifts = r("SELECT id, opening_float, closing_balance, status FROM shifts WHERE " + std::string(kRegister) +
               " AND " + std::string(kDate) + " AND (CAST({p3} AS TEXT) IS NULL OR id = {p3})");
  s.movements = r("SELECT type, amount, source_id FROM cash_movements WHERE " + four_clauses());
  s.sales = r("SELECT CAST(COALESCE(SUM(total), 0) AS DOUBLE PRECISION), COUNT(*) FROM sales WHERE " + four_clauses());
  s.handovers = r(
      "SELECT CAST((SELECT COALESCE(SUM(handover_amount - expected_cash), 0) FROM work_sessions WHERE " +
      std::string(kRegister) + " AND " + std::string(kDate) +
      " AND handover_amount IS NOT NULL AND handed_over_to_session_id IS NOT NULL) + "
      "(SELECT COALESCE(SUM(manager_resolution_amount - offered_amount), 0) FROM pending_handovers WHERE " +
      std::string(kRegister) + " AND " + std::string(kDate) +
      " AND status = 'resolved' AND to_session_id IS NOT NULL) AS DOUBLE PRECISION)");
  s.session_count = r("SELECT actual_cash FROM work_sessions WHERE id = {p1}");
  s.non_cash = r("SELECT CAST(COALESCE(SUM(total), 0) AS DOUBLE PRECISION) FROM customer_returns "
                 "WHERE refund_method <> 'cash' AND " + four_clauses());
  return s;
}

const Statements& statements(db::Dialect d) {
  static const Statements sqlite = make(db::Dialect::Sqlite);
  static const Statements pg = make(db::Dialect::Postgres);
  return d == db::Dialect::Sqlite ? sqlite : pg;
}

}  // namespace

CashReportFilter register_day_scope(std::string register_id, std::string business_date) {
  return {std::move(register_id), std::move(business_date), std::nullopt, std::nullopt};
}

CashReportFilter session_scope(const WorkSession& s) {
  return {s.registerId, s.businessDate, std::nullopt, s.id};
}

CashReportFilter shift_report_scope(const RegisterShift& shift) {
  return {shift.registerId, shift.businessDate, shift.id, std::nullopt};
}

CashReport cash_report(db::Connection& c, const CashReportFilter& f) {
  const Statements& st = statements(c.dialect());
  const std::vector<db::Value> four{f.register_id, f.business_date, f.shift_id, f.session_id};
  CashReport out;
  out.businessDate = f.business_date;

  struct ShiftFloat {
    std::string id;
    double opening = 0;
    bool recorded = false;
  };
  std::vector<ShiftFloat> shifts;
  double closing_total = 0;
  bool not_closed = false;
  if (!f.session_id) {
    const std::vector<db::Value> three{f.register_id, f.business_date, f.shift_id};
    c.each(st.shifts, three, [&](const db::Row& r) {
      shifts.push_back({r.text(0), r.real(1), false});
      out.openingFloat += r.real(1);
      const auto closing = r.opt_real(2);
      if (closing && r.text_view(3) == "closed") closing_total += *closing;
      else not_closed = true;
    });
  }

  c.each(st.movements, four, [&](const db::Row& r) {
    ++out.movementCount;
    const std::string_view type = r.text_view(0);
    const double amount = r.real(1);
    if ((type == "add" || type == "opening_float")) {
      if (auto source = r.opt_text(2)) {
        for (auto& s : shifts) {
          if (s.id == *source) {
            s.recorded = true;
            return;
          }
        }
      }
    }
    if (type == "sale") out.cashSalesIn += amount;
    else if (type == "add") out.deposits += amount;
    else if (type == "remove") out.withdrawals += amount;
    else if (type == "return") out.returns += amount;
  });

  c.each(st.sales, four, [&](const db::Row& r) {
    out.salesRevenue = r.real(0);
    out.saleCount = r.i64(1);
  });

  if (f.session_id) {
    c.each(st.session_count, {*f.session_id}, [&](const db::Row& r) { out.counted = r.opt_real(0); });
  } else {
    if (!shifts.empty() && !not_closed) out.counted = closing_total;
    const std::vector<db::Value> two{f.register_id, f.business_date};
    c.each(st.handovers, two, [&](const db::Row& r) { out.handoverAdjustment = r.real(0); });
  }

  c.each(st.non_cash, four, [&](const db::Row& r) { out.nonCashReturns = r.real(0); });

  out.theoreticalExpected = out.openingFloat + out.cashSalesIn + out.deposits - out.withdrawals - out.returns;
  out.custodyExpected = out.handoverAdjustment + out.theoreticalExpected;
  out.netSales = out.salesRevenue - out.returns - out.nonCashReturns;
  if (out.counted) out.totalVariance = *out.counted - out.theoreticalExpected;
  for (const auto& s : shifts) {
    if (s.opening > 0 && !s.recorded) out.openingFloatInferred = true;
  }
  return out;
}

CashReport cash_report_dispatch(db::DbState& db, const CashReportFilter& filter) {
  return db.run([&](db::Connection& c) { return cash_report(c, filter); });
}

std::optional<RegisterCashSummary> shift_cash_summary(db::DbState& db, std::string_view register_id,
                                                      const std::optional<std::string>& business_date) {
  auto shift = open_shift_of_register(db, register_id, business_date);
  if (!shift) return std::nullopt;
  const CashReport r = cash_report_dispatch(db, shift_report_scope(*shift));
  return RegisterCashSummary{shift->id,     shift->businessDate, r.openingFloat,        r.cashSalesIn, r.deposits,
                             r.withdrawals, r.returns,           r.theoreticalExpected, r.movementCount};
}

CashControlMode cash_control_mode_read(db::Connection& c) {
  auto value = c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {"cash_control_mode"},
                          [](const db::Row& r) { return r.text(0); });
  if (!value) return CashControlMode::Full;
  std::string_view v = trim_unicode_white_space(*value);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (v == "off") return CashControlMode::Off;
  if (v == "light") return CashControlMode::Light;
  return CashControlMode::Full;
}

}  // namespace kr::cash
