#include "db/cash/cash_report.h"

#include <cmath>
#include <optional>
#include <string>

#include "db/cash/shifts.h"
#include "db/util/utf8.h"

namespace kr::cash {

namespace {

// The scope of a report as a WHERE clause holding only the filters given,
// numbered in order, so that each query can use the (register, day) indexes:
// a "({p} IS NULL OR col = {p})" form would make every report scan the whole
// history.
class Scope {
 public:
  // `offset`: parameters already taken by an earlier part of the statement.
  explicit Scope(db::Dialect d, std::size_t offset = 0) : mark_(d == db::Dialect::Sqlite ? '?' : '$'), offset_(offset) {}

  void equals(std::string_view column, const std::optional<std::string>& value) {
    if (value) add(std::string(column) + " = " + next(*value));
  }
  // `op` is one of the fixed comparison texts of this file, never outside input.
  void compare(std::string_view column, std::string_view op, const std::optional<std::string>& value) {
    if (value) add(std::string(column) + " " + std::string(op) + " " + next(*value));
  }
  // Rows of the shift, and rows of that day recorded before shifts were kept.
  void shift_of_row(const std::optional<std::string>& shift_id, const std::optional<std::string>& day) {
    if (!shift_id) return;
    std::string clause = "(shift_id = " + next(*shift_id);
    if (day) clause += " OR (shift_id IS NULL AND business_date = " + next(*day) + ")";
    add(clause + ")");
  }
  std::string where() const { return clauses_.empty() ? std::string("1 = 1") : clauses_; }
  const std::vector<db::Value>& params() const { return params_; }

 private:
  std::string next(const std::string& value) {
    params_.emplace_back(value);
    return std::string(1, mark_) + std::to_string(offset_ + params_.size());
  }
  void add(const std::string& clause) {
    if (!clauses_.empty()) clauses_ += " AND ";
    clauses_ += clause;
  }
  char mark_;
  std::size_t offset_;
  std::string clauses_;
  std::vector<db::Value> params_;
};

Scope row_scope(db::Dialect d, const CashReportFilter& f) {
  Scope s(d);
  s.equals("register_id", f.register_id);
  s.equals("business_date", f.business_date);
  s.shift_of_row(f.shift_id, f.business_date);
  s.equals("session_id", f.session_id);
  return s;
}

Scope day_scope(db::Dialect d, const CashReportFilter& f) {
  Scope s(d, 0);
  s.equals("register_id", f.register_id);
  s.equals("business_date", f.business_date);
  return s;
}

// A sum that keeps the small terms next to large ones (Neumaier's
// compensation): the expected cash is recomputed from every movement of the
// day, and 560 + 1e20 − 1e20 must stay 560 even where rows written before
// the amounts were bounded hold such figures.
class ExactSum {
 public:
  void add(double x) {
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x)) lost_ += (sum_ - t) + x;
    else lost_ += (x - t) + sum_;
    sum_ = t;
  }
  double value() const { return sum_ + lost_; }

 private:
  double sum_ = 0;
  double lost_ = 0;
};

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
  const db::Dialect d = c.dialect();
  const Scope rows = row_scope(d, f);
  CashReport out;
  out.businessDate = f.business_date;

  struct ShiftFloat {
    std::string id;
    double opening = 0;
    bool recorded = false;
  };
  std::vector<ShiftFloat> shifts;
  ExactSum expected;
  double closing_total = 0;
  bool not_closed = false;
  if (!f.session_id) {
    Scope shift_rows = day_scope(d, f);
    shift_rows.equals("id", f.shift_id);
    // A shift opened after its register's shift of the same day closed starts
    // on what that one was left with (the till offers it, the books count
    // only the difference): over several shifts, that cash is counted once,
    // in the floats and in the closing balances alike.
    struct Previous {
      std::string register_id, business_date;
      std::optional<double> closing;
    };
    std::optional<Previous> previous;
    c.each("SELECT id, opening_float, closing_balance, status, register_id, business_date FROM shifts WHERE " +
               shift_rows.where() + " ORDER BY register_id, opened_at, id",
           shift_rows.params(), [&](const db::Row& r) {
      shifts.push_back({r.text(0), r.real(1), false});
      double carried = 0;
      if (!f.shift_id && previous && previous->closing && previous->register_id == r.text_view(4) &&
          previous->business_date == r.text_view(5))
        carried = *previous->closing;
      out.openingFloat += r.real(1) - carried;
      expected.add(r.real(1));
      expected.add(-carried);
      const auto closing = r.opt_real(2);
      const bool closed = closing && r.text_view(3) == "closed";
      if (closed) closing_total += *closing - carried;
      else not_closed = true;
      previous = Previous{r.text(4), r.text(5), closed ? closing : std::nullopt};
    });
  }

  c.each("SELECT type, amount, source_id FROM cash_movements WHERE " + rows.where(), rows.params(),
         [&](const db::Row& r) {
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
    if (type == "sale" || type == "add") expected.add(amount);
    else if (type == "remove" || type == "return") expected.add(-amount);
  });

  double paid_back_at_checkout = 0;
  c.each("SELECT CAST(COALESCE(SUM(CASE WHEN total > 0 THEN total ELSE 0 END), 0) AS DOUBLE PRECISION), "
         "CAST(COALESCE(SUM(CASE WHEN total < 0 THEN -total ELSE 0 END), 0) AS DOUBLE PRECISION), COUNT(*) "
         "FROM sales WHERE " + rows.where(),
         rows.params(), [&](const db::Row& r) {
    out.salesRevenue = r.real(0);
    paid_back_at_checkout = r.real(1);
    out.saleCount = r.i64(2);
  });
  out.salesTotal = out.salesRevenue - paid_back_at_checkout;

  if (f.session_id) {
    c.each(c.render("SELECT actual_cash FROM work_sessions WHERE id = {p1}"), {*f.session_id},
           [&](const db::Row& r) { out.counted = r.opt_real(0); });
  } else {
    if (!shifts.empty() && !not_closed) out.counted = closing_total;
    // A shift counts the handovers made while it was open: an earlier shift's
    // of the same day are in the closing balance its float was opened on.
    // Its window runs from its opening to the next shift's of the register and
    // day: opening times are written in the sessions' and handovers' own form,
    // where a closing time is not.
    std::optional<std::string> opened, next;
    if (f.shift_id) {
      c.each(c.render("SELECT s.opened_at, (SELECT MIN(n.opened_at) FROM shifts n WHERE n.register_id = s.register_id "
                      "AND n.business_date = s.business_date AND n.opened_at > s.opened_at) FROM shifts s "
                      "WHERE s.id = {p1}"),
             {*f.shift_id}, [&](const db::Row& r) {
               opened = r.text(0);
               next = r.opt_text(1);
             });
    }
    // The second sub-select numbers its values after the first one's.
    Scope ends = day_scope(d, f);
    ends.compare("start_time", ">=", opened);
    ends.compare("start_time", "<", next);
    Scope resolved(d, ends.params().size());
    resolved.equals("register_id", f.register_id);
    resolved.equals("business_date", f.business_date);
    resolved.compare("resolved_at", ">=", opened);
    resolved.compare("resolved_at", "<", next);
    std::vector<db::Value> params = ends.params();
    params.insert(params.end(), resolved.params().begin(), resolved.params().end());
    c.each("SELECT CAST((SELECT COALESCE(SUM(handover_amount - expected_cash), 0) FROM work_sessions WHERE " +
               ends.where() +
               " AND handover_amount IS NOT NULL AND handed_over_to_session_id IS NOT NULL) + "
               "(SELECT COALESCE(SUM(manager_resolution_amount - offered_amount), 0) FROM pending_handovers WHERE " +
               resolved.where() + " AND status = 'resolved' AND to_session_id IS NOT NULL) AS DOUBLE PRECISION)",
           params, [&](const db::Row& r) { out.handoverAdjustment = r.real(0); });
  }

  // All that was taken back is the return documents (refunds and the
  // returned side of exchanges, whatever paid for them) and the money paid
  // back at the checkout. An exchange pays out only its difference in cash,
  // so its returned articles count at their value, never at that
  // difference: a day with exchanges then nets to what the sales reports
  // and the VAT register hold for it.
  double taken_back = paid_back_at_checkout;
  c.each("SELECT CAST(COALESCE(SUM(total), 0) AS DOUBLE PRECISION) FROM customer_returns WHERE " + rows.where(),
         rows.params(), [&](const db::Row& r) { taken_back += r.real(0); });

  out.theoreticalExpected = expected.value();
  out.custodyExpected = out.handoverAdjustment + out.theoreticalExpected;
  out.nonCashReturns = taken_back - out.returns;
  out.netSales = out.salesRevenue - taken_back;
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
