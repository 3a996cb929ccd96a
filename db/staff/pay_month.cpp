/*
 * Keeps draft payroll periods in step with employees, attendance, absences and advances, and
 * builds the month view from them. pay_drafts_refresh is the only place here that recomputes
 * lines, and it writes only rows that differ, returning how many it changed. pay_month_open_tx
 * creates a missing draft, refreshes and reads the month in one staff transaction. It then
 * remembers the journal revision at which the drafts were settled, so that a later opening at the
 * same revision can skip the writer. The advances balance is consumed draft by draft, which makes
 * the order of periods part of the result.
 */
#include "db/staff/pay_month.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/read/reader.h"
#include "db/staff/ended_staff.h"
#include "db/staff/period_absences.h"
#include "db/staff/payroll_units.h"
#include "db/staff/staff_tx.h"
#include "db/sync/journal_reads.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

// NULL reads as 0 here and as an empty text in txt. Where NULL has a meaning of its own, as for
// decided_at, the code calls the opt_ readers directly.
double num(const db::Row& r, int i) {
  auto v = r.opt_real(i);
  return v ? *v : 0.0;
}
std::string txt(const db::Row& r, int i) {
  auto v = r.opt_text(i);
  return v ? *v : std::string();
}

// A period with an unreadable date stops the whole operation, because units and employed days
// cannot be computed without it.
CalendarDate require_stored_date(const std::string& text, std::string_view label) {
  auto d = read_date(text);
  if (!d) fail(std::string(label) + " doit utiliser AAAA-MM-JJ");
  return *d;
}

// Both ends count: the 1st to the 31st gives 31 and a single day gives 1. Reversed dates give 0,
// which is how somebody hired after the period ends gets no days.
std::int64_t days_inclusive(const CalendarDate& from, const CalendarDate& to) {
  const auto n = days_from_civil(to) - days_from_civil(from) + 1;
  return n < 0 ? 0 : n;
}

using Clocked = std::unordered_map<std::string, std::vector<ClockedInstants>>;

// Closed entries of everyone clocked in near [start, end]: a clock-in text
// may carry another offset than this PC's, which moves its local day by less
// than two days; pay_units_compute keeps the ones of each range.
Clocked closed_entries_near(db::Connection& c, const std::string& start, const std::string& end,
                            const std::optional<std::string>& only) {
  Clocked out;
  const std::string one_person = only ? " AND employee_id={p3}" : "";
  // For a span of 2024-03-01 to 2024-03-31 the bounds are 2024-02-28 and 2024-04-03. The upper one
  // is exclusive, so a clock-in on 2024-04-02 is still read.
  std::vector<db::Value> params{add_days(start, -2), add_days(end, 3)};
  // The third parameter and the clause that uses it both depend on only, so they have to change
  // together.
  if (only) params.emplace_back(*only);
  c.each(c.render("SELECT employee_id,clock_in,clock_out FROM attendance_entries WHERE clock_in>={p1} AND "
                  "clock_in<{p2} AND clock_out IS NOT NULL" + one_person),
         db::Params(params.data(), params.size()), [&](const db::Row& r) {
           const auto in = read_rfc3339(r.text_view(1));
           const auto out_at = read_rfc3339(r.text_view(2));
           // An entry with an unreadable time is left out rather than refused, and so adds no
           // units.
           if (!in || !out_at) return;
           out[r.text(0)].push_back({*in, *out_at});
         });
  return out;
}

const std::vector<ClockedInstants>& entries_of(const Clocked& all, const std::string& id) {
  // Static, because the function returns a reference: someone without entries gets this shared
  // empty list, which outlives the call.
  static const std::vector<ClockedInstants> none;
  auto it = all.find(id);
  return it == all.end() ? none : it->second;
}

// from and to stay blank when the row is read. The refresh fills them from the texts, where a bad
// date can be refused.
struct DraftPeriod {
  std::string id, start, end;
  CalendarDate from, to;
};

// An unpaid line as stored, kept to be compared with the recomputed values. absence and manual are
// optional because NULL must be told from 0: a NULL forces a rewrite.
struct StoredLine {
  std::string employee_id, number, name, job, basis;
  double units, rate, base, allowances, deductions;
  std::optional<double> absence, manual;
  double net, advances;
  std::optional<std::string> decided_at;
};

// Exact equality would turn rounding noise into writes, and a refresh that always wrote something
// could never settle a revision on PostgreSQL.
bool near(double a, double b) { return std::fabs(a - b) < 1e-7; }

}  // namespace

PayEmployees pay_employees_load(db::Connection& c) {
  PayEmployees out;
  c.each("SELECT id,employee_number,name,job_title,employment_start,employment_end,pay_basis,base_rate,active,"
         "pay_decided FROM employees",
         {}, [&](const db::Row& r) {
           PayEmployee e;
           e.id = r.text(0);
           e.number = txt(r, 1);
           e.name = txt(r, 2);
           e.job = txt(r, 3);
           e.start = r.opt_text(4);
           e.end = r.opt_text(5);
           // A blank end date becomes no end date, so that employment is then judged by the active
           // flag.
           if (e.end && trimmed(*e.end).empty()) e.end.reset();
           // The pay_decided flag outranks pay_basis. From here on "decided" is handled as one
           // more basis, next to ones such as "monthly".
           e.basis = flag(r, 9) ? "decided" : txt(r, 6);
           e.rate = num(r, 7);
           e.active = flag(r, 8);
           out.emplace(e.id, std::move(e));
         });
  return out;
}

// Without a readable hire date nobody is in range. A readable end date settles the matter whatever
// the active flag says: someone who left on 10 March and is inactive now still gets a March line.
// Only when there is no such date does the flag decide.
bool employment_in_range(const PayEmployee& e, const CalendarDate& start, const CalendarDate& end) {
  const auto hire = e.start ? read_date(*e.start) : std::nullopt;
  if (!hire || *hire > end) return false;
  const auto leave = e.end ? read_date(*e.end) : std::nullopt;
  if (leave) return *leave >= start;
  return e.active;
}

// Live advances less what paid lines withheld, per employee. With 500 given, 200 withheld by paid
// lines and 100 set aside by approved unpaid ones, the result is 300, or 200 with minus_set_aside.
// The refresh needs the second figure, otherwise a draft would withhold money an approved line
// already claims.
OutstandingAdvances advance_balances(db::Connection& c, bool minus_set_aside) {
  OutstandingAdvances given;
  c.each("SELECT employee_id,CAST(COALESCE(SUM(amount),0) AS DOUBLE PRECISION) FROM staff_payments WHERE "
         "kind='advance' AND cancelled_at IS NULL GROUP BY employee_id",
         {}, [&](const db::Row& r) { given[r.text(0)] = num(r, 1); });
  if (given.empty()) return given;
  std::map<std::string, double> taken;
  c.each("SELECT employee_id,CAST(COALESCE(SUM(advances),0) AS DOUBLE PRECISION) FROM payroll_entries WHERE "
         "payment_id IS NOT NULL GROUP BY employee_id",
         {}, [&](const db::Row& r) { taken[r.text(0)] += num(r, 1); });
  // Draft lines are not subtracted: their advances are what the refresh is about to work out
  // again.
  if (minus_set_aside)
    c.each("SELECT e.employee_id,CAST(COALESCE(SUM(e.advances),0) AS DOUBLE PRECISION) FROM payroll_entries e "
           "JOIN payroll_periods p ON p.id=e.period_id WHERE e.payment_id IS NULL AND p.status='approved' "
           "GROUP BY e.employee_id",
           {}, [&](const db::Row& r) { taken[r.text(0)] += num(r, 1); });
  // Only people with a live advance have an entry, so callers must read a missing one as 0. The
  // floor covers an advance cancelled after part of it was withheld.
  for (auto& [id, amount] : given) {
    auto it = taken.find(id);
    amount = round_cents(std::max(amount - (it == taken.end() ? 0.0 : it->second), 0.0));
  }
  return given;
}

// Recomputes each unpaid line of each draft period, or one person's lines when only is given. It
// must run inside the caller's write transaction. The result counts changed rows, including
// absences attached and totals corrected, so 0 means the drafts were already up to date.
std::int64_t pay_drafts_refresh(db::Connection& c, const std::optional<std::string>& only) {
  auto people = pay_employees_load(c);
  if (only) {
    // One person's lines depend on nobody else's rows: their own file,
    // attendance, absences and advances.
    for (auto it = people.begin(); it != people.end();) it = it->first == *only ? std::next(it) : people.erase(it);
  }
  // One balance per person is shared by all the drafts and reduced as the loop goes through them.
  auto owed = advance_balances(c, true);
  std::int64_t written = 0;
  // Oldest first, since the earliest draft has first claim on the advances. The id breaks ties, so
  // that two drafts starting on the same day are always served in the same order.
  const auto drafts = c.list("SELECT id,start_date,end_date FROM payroll_periods WHERE status='draft' "
                             "ORDER BY start_date,id",
                             {}, [](const db::Row& r) {
                               return DraftPeriod{r.text(0), txt(r, 1), txt(r, 2), {}, {}};
                             });
  if (drafts.empty()) return 0;
  std::vector<DraftPeriod> periods = drafts;
  std::string lo, hi;
  for (auto& p : periods) {
    p.from = require_stored_date(p.start, "Le début");
    p.to = require_stored_date(p.end, "La fin");
    // Comparing the texts is enough here: year, month and day stand in that order with fixed
    // widths.
    if (lo.empty() || p.start < lo) lo = p.start;
    if (hi.empty() || p.end > hi) hi = p.end;
  }
  // One read of the attendance near the drafts' span, however long the history.
  const Clocked clocked = closed_entries_near(c, lo, hi, only);

  // Reads paid lines too, unlike the query for unpaid ones, so someone already paid in this period
  // is not given a second line.
  const std::string have = c.render("SELECT employee_id FROM payroll_entries WHERE period_id={p1}");
  // New lines start at zero. They are inserted before the unpaid lines are listed, so the same
  // pass computes their real figures.
  const std::string insert = c.render(
      "INSERT INTO payroll_entries(period_id,employee_id,employee_number,employee_name,job_title,pay_basis,units,"
      "base_rate,base_pay,allowances,deductions,net_pay,note,absence_deductions,manual_deductions) "
      "VALUES({p1},{p2},{p3},{p4},{p5},{p6},0,{p7},0,0,0,0,'',0,0)");
  const std::string unpaid = c.render(
      "SELECT employee_id,employee_number,employee_name,job_title,pay_basis,units,base_rate,base_pay,allowances,"
      "deductions,absence_deductions,manual_deductions,net_pay,advances,decided_at FROM payroll_entries WHERE "
      "period_id={p1} AND payment_id IS NULL ORDER BY employee_id");
  const std::string write = c.render(
      "UPDATE payroll_entries SET employee_number={p3},employee_name={p4},job_title={p5},pay_basis={p6},units={p7},"
      "base_rate={p8},base_pay={p9},allowances={p10},deductions={p11},absence_deductions={p12},"
      "manual_deductions={p13},net_pay={p14},advances={p15},decided_at={p16} WHERE period_id={p1} AND "
      "employee_id={p2} AND payment_id IS NULL");
  // The name of whoever decided is not part of the main update, so it needs a statement of its own
  // when a person's pay is computed again.
  const std::string undecide = c.render(
      "UPDATE payroll_entries SET decided_by_name=NULL WHERE period_id={p1} AND employee_id={p2} AND "
      "payment_id IS NULL AND decided_by_name IS NOT NULL");
  const std::string total = c.render(
      "SELECT CAST(COALESCE(SUM(net_pay),0) AS DOUBLE PRECISION) FROM payroll_entries WHERE period_id={p1}");
  // The total_net<>{p2} condition keeps an unchanged total from counting as a write.
  const std::string total_set =
      c.render("UPDATE payroll_periods SET total_net={p2} WHERE id={p1} AND total_net<>{p2}");

  for (const auto& p : periods) {
    std::set<std::string> lined;
    c.each(have, {p.id}, [&](const db::Row& r) { lined.insert(r.text(0)); });
    // Lines are added but not removed: somebody who no longer falls in the period keeps the line,
    // and its units are computed again below.
    for (const auto& [id, e] : people)
      if (!lined.count(id) && employment_in_range(e, p.from, p.to))
        written += c.execute(insert, {p.id, id, e.number, e.name, e.job, e.basis, e.rate});
    const auto lines = c.list(unpaid, {p.id}, [](const db::Row& r) {
      return StoredLine{r.text(0),     txt(r, 1),     txt(r, 2),      txt(r, 3),     txt(r, 4),
                        num(r, 5),     num(r, 6),     num(r, 7),      num(r, 8),     num(r, 9),
                        r.opt_real(10), r.opt_real(11), num(r, 12), num(r, 13), r.opt_text(14)};
    });
    // The absences of every unpaid line at once, then their sums at once.
    written += period_absences_attach(c, p.id, p.start, p.end, only);
    const AmountByEmployee absences = period_absence_deductions(c, p.id, only);
    for (const auto& l : lines) {
      auto pit = people.find(l.employee_id);
      // The map holds just one person when only is given, so this skips everybody else's lines. In
      // a full refresh it leaves a line without an employee row as it was stored.
      if (pit == people.end()) continue;
      const PayEmployee& e = pit->second;
      const bool person_decided = e.basis == "decided";
      const bool line_decided = l.basis == "decided";
      // A line whose person is now paid by computation loses its decision mark, and with it the
      // amount that was decided.
      const std::optional<std::string> decided_at = person_decided ? l.decided_at : std::nullopt;
      const auto dates = employment_dates_parse(e.start, e.end, p.from);
      // A decided person's days are counted as if paid daily. The units then show presence only,
      // since the base below does not use them.
      const double units = pay_units_compute(person_decided ? std::string_view("daily") : std::string_view(e.basis),
                                             p.from, p.to, entries_of(clocked, e.id), dates.hire, dates.leave);
      // A computed base is rate times units: 20.50 at 7.5 units gives 153.75. A decided base is
      // the stored one, or 0 until someone has decided.
      const double base = person_decided ? (decided_at ? l.base : 0.0) : round_cents(e.rate * units);
      double allowances = 0, manual = 0;
      // Only a monthly rate is reduced for absences; other bases take 0 here.
      const double absence = e.basis == "monthly" ? amount_of(absences, e.id) : 0.0;
      // Manual adjustments survive only if both the stored line and the person's current basis are
      // computed. A change to or from decided pay drops them.
      if (!person_decided && !line_decided) {
        allowances = l.allowances;
        // When no manual deduction is stored, it is recovered from the total: deductions of 150
        // with 100 for absences leave 50.
        manual = l.manual ? *l.manual : l.deductions - (l.absence ? *l.absence : absence);
      }
      const double gross = base + allowances;
      // Deductions are capped at the gross: 1000 gross with 800 for absences and 300 manual gives
      // 1000, and a net of 0. The manual 300 is stored uncapped, so it applies in full if the
      // gross rises later.
      const double deductions = round_cents(std::min(std::max(gross, 0.0), std::max(absence + manual, 0.0)));
      const double net = round_cents(std::max(gross - deductions, 0.0));
      double withheld = 0;
      // An undecided line withholds nothing and leaves the balance whole for later drafts.
      if (!(person_decided && !decided_at)) {
        auto oit = owed.find(e.id);
        if (oit != owed.end()) {
          withheld = round_cents(std::min(net, oit->second));
          // The running balance moves on: with 500 owed and draft nets of 300 and then 400, the
          // first line withholds 300 and the second 200.
          if (withheld > 0) oit->second = round_cents(oit->second - withheld);
        }
      }
      // Each column the update sets has to appear in this comparison. One left out would go stale
      // whenever it was the only thing that changed.
      const bool same = l.number == e.number && l.name == e.name && l.job == e.job && l.basis == e.basis &&
                        near(l.units, units) && near(l.rate, e.rate) && near(l.base, base) &&
                        near(l.allowances, allowances) && near(l.deductions, deductions) && l.absence &&
                        near(*l.absence, absence) && l.manual && near(*l.manual, manual) && near(l.net, net) &&
                        near(l.advances, withheld) && l.decided_at == decided_at;
      if (same) continue;
      written += c.execute(write, {p.id, e.id, e.number, e.name, e.job, e.basis, units, e.rate, base, allowances,
                                   deductions, absence, manual, net, withheld, decided_at});
      if (!person_decided) written += c.execute(undecide, {p.id, e.id});
    }
    // Sums all lines of the period, paid ones included, after the unpaid ones have been rewritten.
    const double sum = round_cents(c.one(total, {p.id}, [](const db::Row& r) { return num(r, 0); }));
    written += c.execute(total_set, {p.id, sum});
  }
  return written;
}

std::pair<std::string, std::string> month_first_last(const std::string& month) {
  const std::string first_text = month + "-01";
  if (!is_date_text(first_text)) fail("Le mois doit utiliser AAAA-MM-JJ");
  const auto first = read_date(first_text);
  if (!first) fail("Le mois doit utiliser AAAA-MM-JJ");
  // The last day is found as the day before the next month's first, which takes care of leap
  // years: 2024-02 gives 2024-03-01 less one day, so 2024-02-29.
  CalendarDate next = *first;
  if (next.month == 12) {
    // December 9999 is refused because its next month would need a five-digit year.
    if (next.year >= 9999) fail("Mois invalide");
    next = {next.year + 1, 1, 1};
  } else {
    next.month += 1;
  }
  const auto last = civil_from_days(days_from_civil(next) - 1);
  if (!last) fail("Mois invalide");
  return {first_text, date_text(*last)};
}

namespace {

// pay_line_status reads these columns by position, 0 to 28, so a column added or moved here shifts
// the indexes there. The LEFT JOIN keeps unpaid lines, whose payment columns are then NULL.
constexpr std::string_view kLineQuery =
    "SELECT p.id,p.period_number,p.start_date,p.end_date,p.status,p.paid_at,p.paid_by_name,p.payment_location_id,"
    "e.employee_id,e.employee_number,e.employee_name,e.job_title,e.pay_basis,e.units,e.base_rate,e.base_pay,"
    "e.allowances,e.deductions,e.absence_deductions,e.net_pay,e.advances,e.note,e.payment_id,e.decided_at,"
    "e.decided_by_name,s.paid_at,s.paid_by_name,s.location_id,s.amount FROM payroll_entries e JOIN payroll_periods p "
    "ON p.id=e.period_id LEFT JOIN staff_payments s ON s.id=e.payment_id";

PayLine pay_line_status(const db::Row& r, const PayEmployees& people) {
  PayLine l;
  l.periodId = r.text(0);
  l.periodNumber = txt(r, 1);
  l.periodStart = txt(r, 2);
  l.periodEnd = txt(r, 3);
  const CalendarDate from = require_stored_date(l.periodStart, "Le début");
  const CalendarDate to = require_stored_date(l.periodEnd, "La fin");
  const std::string status = txt(r, 4);
  // A period with status "paid" counts as paid as a whole: its lines are paid even without a
  // payment of their own, and the payment details come from the period's row.
  const bool whole = status == "paid";
  l.employeeId = r.text(8);
  l.employeeNumber = txt(r, 9);
  l.employeeName = txt(r, 10);
  l.jobTitle = txt(r, 11);
  l.payBasis = txt(r, 12);
  l.units = num(r, 13);
  l.baseRate = num(r, 14);
  l.basePay = num(r, 15);
  l.allowances = num(r, 16);
  l.deductions = num(r, 17);
  l.absenceDeductions = num(r, 18);
  l.netPay = num(r, 19);
  l.advances = num(r, 20);
  l.note = txt(r, 21);
  l.paymentId = r.opt_text(22);
  l.decidedAt = r.opt_text(23);
  l.decidedByName = r.opt_text(24);
  // The order matters: a paid line stays "paid" even when its basis is decided and no decision is
  // recorded. "due" is what remains, including lines with nothing left to pay.
  l.state = (l.paymentId || whole) ? "paid" : (l.payBasis == "decided" && !l.decidedAt) ? "to-decide" : "due";
  if (whole) {
    l.paidAt = r.opt_text(5);
    l.paidByName = r.opt_text(6);
    l.paymentLocationId = r.opt_text(7);
    l.paidAmount = l.netPay;
  } else {
    l.paidAt = r.opt_text(25);
    l.paidByName = r.opt_text(26);
    l.paymentLocationId = r.opt_text(27);
    // Left empty for an unpaid line, which is how the month's totals tell "not paid" from "paid
    // 0".
    if (l.paymentId) l.paidAmount = num(r, 28);
  }
  // Only a payment made for this one line can be cancelled from it, not one that covered the whole
  // period.
  l.cancellable = l.paymentId && !whole;
  l.frozen = status == "approved";
  l.toPay = round_cents(std::max(l.netPay - l.advances, 0.0));
  l.periodDays = days_inclusive(from, to);
  auto it = people.find(l.employeeId);
  // Without an employee row there are no employment dates to clip by, so the whole period counts.
  if (it == people.end()) {
    l.employedDays = l.periodDays;
  } else {
    const auto dates = employment_dates_parse(it->second.start, it->second.end, from);
    // The period is clipped to the employment: for 1 to 31 March with a hire on the 10th and an
    // end on the 20th, this gives 11 days.
    const CalendarDate a = std::max(from, dates.hire);
    const CalendarDate b = dates.leave && *dates.leave <= to ? *dates.leave : to;
    l.employedDays = days_inclusive(a, b);
  }
  return l;
}

}  // namespace

// A period belongs to the month as soon as it overlaps it. One from 25 February to 24 March shows
// up in both months, with its full amounts each time.
PayMonth pay_month_lines(db::Connection& c, const std::string& month, const std::string& first,
                         const std::string& last) {
  const auto people = pay_employees_load(c);
  PayMonth m;
  m.month = month;
  m.startDate = first;
  m.endDate = last;
  // The month's periods first, then their lines by key: the lines of every
  // other period, however many years of them, are never read.
  m.lines = c.list(c.render(std::string(kLineQuery) +
                            " WHERE e.period_id IN (SELECT id FROM payroll_periods WHERE start_date<={p2} AND "
                            "end_date>={p1}) ORDER BY e.employee_name,p.start_date"),
                   {first, last}, [&](const db::Row& r) { return pay_line_status(r, people); });
  // The earlier months still owed: what each unpaid line leaves to pay, as
  // the line's state gives it (never paid here; to decide while undecided).
  struct Owed {
    std::string start;
    bool to_decide;
    double net, to_pay;
  };
  const auto earlier = c.list(
      c.render("SELECT p.start_date,e.pay_basis,e.decided_at,e.net_pay,e.advances,p.end_date FROM payroll_entries e "
               "JOIN payroll_periods p ON p.id=e.period_id WHERE p.end_date<{p1} AND p.status<>'paid' AND "
               "e.payment_id IS NULL ORDER BY p.start_date"),
      {first}, [](const db::Row& r) {
        // Called only for its check: a bad date is refused here as it is for the month's own
        // lines.
        require_stored_date(txt(r, 0), "Le début");
        require_stored_date(txt(r, 5), "La fin");
        const double net = num(r, 3);
        return Owed{txt(r, 0), txt(r, 1) == "decided" && r.is_null(2), net,
                    round_cents(std::max(net - num(r, 4), 0.0))};
      });
  for (const auto& l : earlier) {
    // A line is dropped only when its net is zero as well. A net of 300 fully covered by advances
    // leaves 0 to pay, but it still has to be settled, so it stays in the list.
    if (!l.to_decide && l.to_pay < 0.005 && l.net < 0.005) continue;
    const std::string key = l.start.substr(0, 7);
    // Looking at the last group alone is enough because the rows arrive sorted by start date,
    // which puts equal months side by side.
    if (!m.earlierUnpaid.empty() && m.earlierUnpaid.back().month == key) {
      auto& g = m.earlierUnpaid.back();
      g.people += 1;
      g.total = round_cents(g.total + l.to_pay);
    } else {
      m.earlierUnpaid.push_back({key, 1, l.to_pay});
    }
  }
  double due = 0, paid = 0;
  for (const auto& l : m.lines) {
    // Lines still to decide add nothing to the total due; they are only counted.
    if (l.state == "due") due += l.toPay;
    if (l.paidAmount) paid += *l.paidAmount;
    if (l.state == "to-decide") ++m.toDecide;
  }
  m.totalDue = round_cents(due);
  m.totalPaid = round_cents(paid);
  m.canPrepare = m.lines.empty();
  return m;
}

namespace {

// Whether the drafts need recomputing. Every row the refresh reads lies in
// these tables, and the change journal gives each change of them a revision
// greater than any before it (on PostgreSQL in commit order), so the newest
// revision among them stands for their whole content. A refresh that left
// the drafts as they were at a revision makes the next opening at that same
// revision a plain read: the manager's screens read the month beside the
// team list without taking the writer's lock or recomputing the year.
constexpr std::array<std::string_view, 6> kDraftInputs = {"employees",       "attendance_entries",
                                                          "employee_absences", "staff_payments",
                                                          "payroll_entries", "payroll_periods"};

// Per database handle: whether its input tables carry their journal
// triggers (once seen, they stay), and the revision at which the drafts were
// last found up to date.
struct DraftsKnown {
  bool journaled = false;
  std::optional<std::int64_t> settled;
};
// Guards the map below, which is reached only through the two functions that follow.
std::mutex drafts_known_m;
std::map<std::uint64_t, DraftsKnown> drafts_known;

// Returns a copy, so the lock is not held during database work. An unknown handle gives the
// default, which sends the caller down the full path.
DraftsKnown drafts_known_of(const db::DbState& db) {
  std::lock_guard l(drafts_known_m);
  auto it = drafts_known.find(db.serial());
  return it == drafts_known.end() ? DraftsKnown{} : it->second;
}

// An empty settled replaces an earlier revision on purpose, so the next opening recomputes. If two
// openings overlap and the older revision is stored last, it no longer matches the journal once
// anything has changed, and the cost is one extra refresh.
void drafts_known_set(const db::DbState& db, bool journaled, std::optional<std::int64_t> settled) {
  std::lock_guard l(drafts_known_m);
  drafts_known[db.serial()] = {journaled, settled};
}

// All the input tables must be journaled: a change in a table without triggers would leave the
// revision as it was and pass unnoticed.
bool draft_inputs_journaled(db::Connection& c) {
  return std::all_of(kDraftInputs.begin(), kDraftInputs.end(),
                     [&](std::string_view t) { return db::journal_triggers_present(c, t); });
}

// The newest revision among the input tables, one index step per table.
std::int64_t draft_inputs_rev(db::Connection& c) {
  std::string sql = "SELECT COALESCE(MAX(m),0) FROM (";
  for (std::size_t i = 0; i < kDraftInputs.size(); ++i)
    sql += std::string(i ? " UNION ALL " : "") + "SELECT MAX(rev) AS m FROM sync_changes WHERE table_name='" +
           std::string(kDraftInputs[i]) + "'";
  sql += ") AS newest";
  return c.one(sql, {}, [](const db::Row& r) { return r.is_null(0) ? std::int64_t{0} : r.i64(0); });
}

// The first day of the draft that opening the month would create, when it
// would create one: the running month (any month with `prepare`) gets one for
// the tail no period covers yet, when someone works in it.
std::optional<std::string> draft_tail_start(db::Connection& c, const std::string& first, const std::string& last,
                                            bool prepare, const std::string& today) {
  // A past month gets no draft merely by being looked at; that takes prepare.
  if (!prepare && today > last) return std::nullopt;
  auto latest = c.optional(c.render("SELECT end_date FROM payroll_periods WHERE start_date<={p2} AND "
                                    "end_date>={p1} ORDER BY end_date DESC LIMIT 1"),
                           {first, last}, [](const db::Row& r) { return txt(r, 0); });
  std::string start = first;
  // The draft starts the day after the latest period that touches the month. If one ends on 15
  // March, the draft runs from the 16th; if it ends on the 31st or later, start passes last and
  // nothing is created. Gaps before that period are not filled.
  if (latest) start = add_days(date_text(require_stored_date(*latest, "La fin")), 1);
  if (start > last) return std::nullopt;
  const auto from = *read_date(start);
  const auto to = *read_date(last);
  const auto people = pay_employees_load(c);
  const bool someone = std::any_of(people.begin(), people.end(),
                                   [&](const auto& kv) { return employment_in_range(kv.second, from, to); });
  if (!someone) return std::nullopt;
  return start;
}

}  // namespace

PayMonth pay_month_open_tx(db::DbState& db, const std::string& month, bool prepare, const std::string& actor_id) {
  const std::string today = local_date_today();
  const auto [first, last] = month_first_last(month);
  if (first > today) fail("Ce mois n'a pas encore commencé");

  // Nothing to create and nothing changed since the drafts were last found
  // up to date: the month is read beside the writer and nothing is written.
  const DraftsKnown known = drafts_known_of(db);
  // The shortcut needs both facts: journaled tables, so that changes are seen, and a settled
  // revision to compare with.
  if (known.journaled && known.settled) {
    auto read = db::read_only(db, [&](db::Connection& c) -> std::optional<PayMonth> {
      if (draft_inputs_rev(c) != *known.settled) return std::nullopt;
      // The revision cannot stand in for this question, because the answer also depends on today's
      // date and on prepare.
      if (draft_tail_start(c, first, last, prepare, today)) return std::nullopt;
      return pay_month_lines(c, month, first, last);
    });
    // An empty result means something has to be written or recomputed, and control goes on to the
    // staff transaction.
    if (read) return std::move(*read);
  }

  const std::string now = now_timestamp_text();
  std::optional<std::string> created;
  bool journaled = known.journaled;
  std::optional<std::int64_t> settled;
  auto view = staff_tx(db, [&](db::Connection& c) {
    // Both variables live outside the lambda, so they are cleared at its start and a repeated run
    // cannot inherit values from an earlier one.
    created.reset();
    settled.reset();
    if (!journaled) journaled = draft_inputs_journaled(c);
    // Read first: on PostgreSQL each statement may see later commits, never
    // earlier ones than this.
    const std::optional<std::int64_t> before =
        journaled ? std::optional<std::int64_t>(draft_inputs_rev(c)) : std::nullopt;
    // Asked again inside the writing transaction, since another opening may have created the draft
    // after the read above.
    if (auto start = draft_tail_start(c, first, last, prepare, today)) {
      const auto from = *read_date(*start);
      const std::string year = std::to_string(from.year);
      // Numbers are taken per calendar year of the draft's first day; the LIKE pattern collects
      // those already used in that year.
      const auto numbers = c.list(c.render("SELECT period_number FROM payroll_periods WHERE period_number LIKE {p1}"),
                                  {"PAY-" + year + "-%"}, [](const db::Row& r) { return r.text(0); });
      const std::string number = payroll_period_number_next(year, numbers);
      const std::string id = "payroll-" + now_unix_text() + "-" + unique_id_suffix();
      // Inserted empty. The refresh below sees it as one more draft and gives it its lines and its
      // total.
      c.execute(c.render("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,"
                         "created_at) VALUES({p1},{p2},{p3},{p4},'draft',0,{p5})"),
                {id, number, *start, last, now});
      created = id;
    }
    // A full refresh, not one person's, because the settled revision vouches for all drafts at
    // once.
    const std::int64_t written = pay_drafts_refresh(c);
    if (journaled) {
      // SQLite's writer sees its own journal rows and no one else writes
      // meanwhile; PostgreSQL journals at the commit, so there only a
      // refresh that wrote nothing settles the revision read before it.
      if (c.is_sqlite()) settled = draft_inputs_rev(c);
      else if (!created && written == 0) settled = before;
    }
    return pay_month_lines(c, month, first, last);
  });
  // Stored only after the transaction has returned, so a failed one leaves the earlier knowledge
  // in place.
  drafts_known_set(db, journaled, settled);
  if (created) db::record_domain_event_after_commit(db, {db::event_kind::kPayrollDraftCreated, *created, actor_id});
  return view;
}

// Gathers what a manager needs to judge one person's line. The employee must exist, but no payroll
// entry is required for the period.
PayLineFacts pay_line_facts_tx(db::DbState& db, const std::string& period_id, const std::string& employee_id) {
  require_id(period_id);
  require_id(employee_id);
  return staff_tx(db, [&](db::Connection& c) {
    struct P {
      std::string start, end;
    };
    auto p = c.optional(c.render("SELECT start_date,end_date FROM payroll_periods WHERE id={p1}"), {period_id},
                        [](const db::Row& r) { return P{txt(r, 0), txt(r, 1)}; });
    if (!p) fail("Paie introuvable");
    const CalendarDate from = require_stored_date(p->start, "Le début");
    const CalendarDate to = require_stored_date(p->end, "La fin");
    const auto people = pay_employees_load(c);
    auto it = people.find(employee_id);
    if (it == people.end()) fail("Employé introuvable");
    const PayEmployee& e = it->second;
    PayLineFacts f;
    // Entries clocked in within a day or two of the period: enough for any
    // offset a clock-in text may carry; the local day decides.
    std::set<std::string> days;
    double seconds = 0;  // whole seconds of each entry
    c.each(c.render("SELECT clock_in,clock_out FROM attendance_entries WHERE employee_id={p1} AND "
                    "clock_out IS NOT NULL AND clock_in>={p2} AND clock_in<{p3}"),
           {employee_id, add_days(p->start, -2), add_days(p->end, 3)}, [&](const db::Row& r) {
             const auto in = read_rfc3339(txt(r, 0));
             const auto out = read_rfc3339(txt(r, 1));
             if (!in || !out || *out < *in) return;
             // The local day of the clock-in places the whole entry: a shift from 22:00 on 31
             // March to 06:00 counts fully in March.
             const std::string day = local_date_of(*in);
             if (day < p->start || day > p->end) return;
             // A set, so two entries on one day, 08:00 to 12:00 and 13:00 to 17:00, make one day
             // present and 8 hours.
             days.insert(day);
             seconds += static_cast<double>(std::llround(hours_between(*in, *out) * 3600.0));
           });
    f.daysPresent = static_cast<std::int64_t>(days.size());
    // Rounded once, after summing seconds, so that the rounding of single entries does not add up.
    f.hours = round_cents(seconds / 3600.0);
    f.absences = c.list(c.render("SELECT absence_date,kind,note FROM employee_absences WHERE employee_id={p1} AND "
                                 "absence_date>={p2} AND absence_date<={p3} AND status='approved' "
                                 "ORDER BY absence_date"),
                        {employee_id, p->start, p->end},
                        [](const db::Row& r) { return PayLineAbsence{txt(r, 0), txt(r, 1), txt(r, 2)}; });
    // The latest twelve live advances whatever their date, since an older one may still be owed.
    f.advances = c.list(c.render("SELECT " + std::string(kStaffPaymentColumns) +
                                 " FROM staff_payments WHERE employee_id={p1} AND kind='advance' AND "
                                 "cancelled_at IS NULL ORDER BY paid_at DESC LIMIT 12"),
                        {employee_id}, staff_payment_row);
    struct Last {
      double net;
      std::optional<std::string> end;
    };
    // The latest paid line whose period ended before this one starts, which gives a past amount to
    // compare with. The fields stay unset when there is none.
    if (auto last = c.optional(
            c.render("SELECT e.net_pay,p.end_date FROM payroll_entries e JOIN payroll_periods p ON p.id=e.period_id "
                     "WHERE e.employee_id={p1} AND p.end_date<{p2} AND (e.payment_id IS NOT NULL OR "
                     "p.status='paid') ORDER BY p.end_date DESC LIMIT 1"),
            {employee_id, p->start}, [](const db::Row& r) { return Last{num(r, 0), r.opt_text(1)}; })) {
      f.lastAmount = last->net;
      f.lastPeriodEnd = last->end;
    }
    const auto dates = employment_dates_parse(e.start, e.end, from);
    const CalendarDate a = std::max(from, dates.hire);
    const CalendarDate b = dates.leave && *dates.leave < to ? *dates.leave : to;
    f.openDays = days_inclusive(a, b);
    const auto owed = advance_balances(c);
    auto oit = owed.find(employee_id);
    // No entry means no live advance, hence 0.
    f.advancesOutstanding = oit == owed.end() ? 0.0 : oit->second;
    f.usualAmount = e.rate;
    return f;
  });
}

}  // namespace kr::staff
