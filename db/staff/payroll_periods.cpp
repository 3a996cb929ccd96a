/*
 * Keeps the life of a payroll period: a draft is created with one line per eligible employee,
 * recalculated, edited, approved, reopened or deleted, each inside a staff transaction with its
 * event recorded afterwards. A line's base pay comes from attendance units times its rate, and its
 * deductions are an absence part plus a manual part, kept apart so that absences can change
 * without losing what was entered by hand. Net pay is floored at 0, and the period's total is
 * summed again from its lines after they change. Changes to a draft first check its status, then
 * refuse when a line they touch was already paid by month.
 */
#include "db/staff/payroll_periods.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/staff/payroll_units.h"
#include "db/staff/period_absences.h"
#include "db/staff/staff_tx.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::staff {
namespace {

constexpr std::string_view kNotDraft = "Seule une paie brouillon peut être modifiée ou supprimée";

// Period bounds are compared as texts, so only the exact form is taken.
CalendarDate require_period_date(std::string_view text, std::string_view label) {
  if (!is_date_text(text)) fail(std::string(label) + " doit utiliser AAAA-MM-JJ");
  return parse_date_with_format(text, "%Y-%m-%d");
}

using ClockedByEmployee =
    std::unordered_map<std::string, std::vector<ClockedInstants>, EmployeeIdHash, std::equal_to<>>;

// The closed entries of everyone clocked in near the range, by employee: a
// clock-in text may carry another offset than this PC's, which moves its
// local day by less than two days; pay_units_compute keeps the ones of the
// range. One read by the clock-in index, whatever the history's length;
// entries whose times do not read count for nothing.
ClockedByEmployee closed_entries_near(db::Connection& c, const std::string& start, const std::string& end) {
  ClockedByEmployee out;
  c.each(c.render("SELECT employee_id,clock_in,clock_out FROM attendance_entries WHERE clock_in>={p1} AND "
                  "clock_in<{p2} AND clock_out IS NOT NULL"),
         {add_days(start, -2), add_days(end, 3)}, [&](const db::Row& r) {
           const auto in = read_rfc3339(r.text_view(1));
           const auto out_at = read_rfc3339(r.text_view(2));
           if (!in || !out_at) return;
           const std::string_view id = r.text_view(0);
           // The lookup takes the row's text view directly; a string key is built just for an
           // employee's first entry.
           auto it = out.find(id);
           if (it == out.end()) it = out.emplace(std::string(id), std::vector<ClockedInstants>{}).first;
           it->second.push_back({*in, *out_at});
         });
  return out;
}

// Returns a reference into the map, or to one shared empty list for someone with no closed entry,
// so the map must outlive its use.
const std::vector<ClockedInstants>& entries_of(const ClockedByEmployee& all, const std::string& employee_id) {
  static const std::vector<ClockedInstants> none;
  auto it = all.find(employee_id);
  return it == all.end() ? none : it->second;
}

double absence_deductions_sum(db::Connection& c, const std::string& period_id, const std::string& employee_id) {
  return amount_of(period_absence_deductions(c, period_id, employee_id), employee_id);
}

// The manual part may be negative: it then stands for absence deductions that an edit took back.
// Code that adds the two parts again floors the sum at 0.
struct DeductionSplit {
  double absence = 0;
  double manual = 0;
};

// A line's deductions as stored, with their absence and manual parts when
// they were kept.
struct StoredDeductions {
  // An empty part means the column is null, which differs from a stored 0: null calls for the
  // fallback in deduction_split_of, while 0 is taken as it is.
  double deductions;
  std::optional<double> absence, manual;
};
constexpr std::string_view kStoredDeductions =
    "SELECT employee_id,deductions,absence_deductions,manual_deductions FROM payroll_entries WHERE period_id={p1}";
StoredDeductions stored_deductions_row(const db::Row& r) { return {r.real(1), r.opt_real(2), r.opt_real(3)}; }

// The absence and manual parts of a line's deductions; lines written before
// the parts were kept take the attached absences (`attached`) and the
// remainder.
DeductionSplit deduction_split_of(const StoredDeductions& s, double attached) {
  // With deductions of 80, no stored parts and attached absences of 50, the split is 50 and 30.
  // Each part falls back by itself, so a stored manual part is kept even when the absence part is
  // missing.
  DeductionSplit out;
  out.absence = s.absence ? *s.absence : attached;
  out.manual = s.manual ? *s.manual : s.deductions - out.absence;
  return out;
}

DeductionSplit entry_deduction_split(db::Connection& c, const std::string& period_id, const std::string& employee_id) {
  const auto s = c.one(c.render(std::string(kStoredDeductions) + " AND employee_id={p2}"), {period_id, employee_id},
                       stored_deductions_row);
  // The absences are queried just for a line without a stored absence part; otherwise the 0 passed
  // here goes unused.
  return deduction_split_of(s, s.absence ? 0.0 : absence_deductions_sum(c, period_id, employee_id));
}

// A line's deductions (absence part ?3, manual part ?4, their sum ?5) and
// its net pay, never below 0.
std::string line_deductions_sql(db::Connection& c) {
  // Net pay is worked out from the base_pay and allowances already in the row, so a new base pay
  // has to be written before this statement runs.
  return std::string(c.pick("UPDATE payroll_entries SET absence_deductions=?3,manual_deductions=?4,deductions=?5,"
                            "net_pay=MAX(0,base_pay+allowances-?5) WHERE period_id=?1 AND employee_id=?2",
                            "UPDATE payroll_entries SET absence_deductions=$3,manual_deductions=$4,deductions=$5,"
                            "net_pay=GREATEST(0,base_pay+allowances-$5) WHERE period_id=$1 AND employee_id=$2"));
}

// Summing the lines again, rather than adding a difference, keeps the total right whatever
// changed; a period without lines gets 0.
void period_total_refresh(db::Connection& c, const std::string& period_id) {
  c.execute(c.render("UPDATE payroll_periods SET total_net=(SELECT COALESCE(SUM(net_pay),0) FROM payroll_entries "
                     "WHERE period_id={p1}) WHERE id={p1}"),
            {period_id});
}

}  // namespace

// Meant to be read before the period's absences change, then handed to
// payroll_line_absences_refresh as manual_before. For a line without stored parts, the order
// decides the result: with deductions of 80 and absences of 50 the manual part is 30, but once
// another 20 is attached it would read as 10. Someone without a line has 0.
double payroll_line_manual_deductions(db::Connection& c, const std::string& period_id, const std::string& employee_id) {
  if (!c.exists(c.render("SELECT 1 FROM payroll_entries WHERE period_id={p1} AND employee_id={p2}"),
                {period_id, employee_id}))
    return 0;
  return entry_deduction_split(c, period_id, employee_id).manual;
}

void payroll_line_absences_refresh(db::Connection& c, const std::string& period_id, const std::string& employee_id,
                                   double manual_before) {
  const double absence = absence_deductions_sum(c, period_id, employee_id);
  // A manual part of 30 with absences now at 70 gives 100. A manual part of -30 with absences down
  // to 10 gives 0, not -20, while the row still stores -30 for the next refresh.
  const double deductions = std::max(0.0, manual_before + absence);
  c.execute(line_deductions_sql(c), {period_id, employee_id, absence, manual_before, deductions});
  period_total_refresh(c, period_id);
}

namespace {

// The half cent of tolerance covers rounding: against a pay of 1000, deductions of 1000.004 pass
// and 1000.01 are refused.
void deductions_within_pay(double base_pay, double allowances, double deductions) {
  if (deductions > base_pay + allowances + 0.005) fail("Les retenues dépassent la paie de cet employé");
}

// An employee as read at creation; these values are copied into the line, so later changes to the
// employee's name, job or rate do not reach an existing line through recalculation.
struct Eligible {
  std::string id, number, name, job, start;
  std::optional<std::string> end;
  std::string basis;
  double rate;
  bool active;
  bool decided;  // paid what a manager decides, not rate times units
};

std::vector<Eligible> eligible_employees(db::Connection& c, const CalendarDate& start, const CalendarDate& end) {
  auto all = c.list("SELECT id,employee_number,name,job_title,employment_start,employment_end,pay_basis,base_rate,"
                    "active,pay_decided FROM employees ORDER BY active DESC,name",
                    {}, [](const db::Row& r) {
                      return Eligible{r.text(0),     r.text(1), r.text(2), r.text(3),  r.text(4),
                                      r.opt_text(5), r.text(6), r.real(7), flag(r, 8), flag(r, 9)};
                    });
  // Both ends are inclusive: someone hired on the last day or leaving on the first one is kept. A
  // readable leaving date decides alone, so an inactive person who left during the period still
  // gets a line; without one, the active flag decides. An unreadable hire date excludes the
  // person.
  std::erase_if(all, [&](const Eligible& e) {
    const auto hire = read_date(e.start);
    if (!hire || *hire > end) return true;
    const auto leave = e.end ? read_date(*e.end) : std::nullopt;
    return leave ? *leave < start : !e.active;
  });
  return all;
}

void record(db::DbState& db, const db::DomainEventKind& kind, const std::string& period_id,
            const std::string& actor_id) {
  db::record_domain_event_after_commit(db, {kind, period_id, actor_id});
}

}  // namespace

// On PostgreSQL the row stays locked until the caller's transaction ends, so the period remains a
// draft while its lines are rewritten. That is why callers run this before their other reads. The
// bounds come back as the stored texts.
std::pair<std::string, std::string> payroll_period_draft_check(db::Connection& c, const std::string& period_id) {
  struct P {
    std::string status, start, end;
  };
  auto p = c.optional(c.pick("SELECT status,start_date,end_date FROM payroll_periods WHERE id=?1",
                             "SELECT status,start_date,end_date FROM payroll_periods WHERE id=$1 FOR UPDATE"),
                      {period_id}, [](const db::Row& r) { return P{r.text(0), r.text(1), r.text(2)}; });
  if (!p) fail("Paie introuvable");
  if (p->status != "draft") fail(std::string(kNotDraft));
  return {p->start, p->end};
}

// An empty text switches a filter off: no employee_id looks at all lines, and payable_only false
// also counts lines whose net pay is under 0.005. The first name in order is reported.
void refuse_lines_paid_by_month(db::Connection& c, const std::string& period_id,
                                const std::optional<std::string>& employee_id, bool payable_only) {
  const auto paid = c.optional(
      c.render("SELECT employee_name FROM payroll_entries WHERE period_id={p1} AND payment_id IS NOT NULL "
               "AND ({p2}='' OR employee_id={p2}) AND ({p3}='' OR net_pay>=0.005) ORDER BY employee_name LIMIT 1"),
      {period_id, employee_id.value_or(""), std::string(payable_only ? "payable" : "")},
      [](const db::Row& r) { return r.text(0); });
  if (paid)
    fail("La ligne de " + *paid + " a déjà été payée par la paie du mois : annulez ce paiement avant de changer "
         "cette paie");
}

PayrollPeriod payroll_period_create_write(db::DbState& db, const std::string& start, const std::string& end,
                                          const std::string& actor_id) {
  const CalendarDate from = require_period_date(start, "Le début");
  const CalendarDate to = require_period_date(end, "La fin");
  if (to < from) fail("La fin précède le début");
  const std::string created_at = now_timestamp_text();
  const std::string id = "payroll-" + now_unix_text() + "-" + unique_id_suffix();
  const std::string year = start.substr(0, 4);
  auto period = staff_tx(db, [&](db::Connection& c) {
    const auto staff = eligible_employees(c, from, to);
    if (staff.empty()) fail("Aucun employé actif pour cette période");
    struct Overlap {
      std::string number, start, end;
    };
    // Shared days count as an overlap: with a period from the 1st to the 15th, one starting on the
    // 15th is refused and one starting on the 16th is accepted. The comparison on texts holds
    // because the bounds were checked to have the exact date form.
    if (auto o = c.optional(c.render("SELECT period_number,start_date,end_date FROM payroll_periods WHERE "
                                     "start_date<={p2} AND end_date>={p1} ORDER BY start_date LIMIT 1"),
                            {start, end},
                            [](const db::Row& r) { return Overlap{r.text(0), r.text(1), r.text(2)}; }))
      fail("Une paie existe déjà sur ces dates : " + o->number + " (du " + o->start + " au " + o->end + ")");
    // The number belongs to the year of the first day, so a period from 2024-12-20 to 2025-01-19
    // takes its number among those of 2024.
    const auto numbers = c.list(c.render("SELECT period_number FROM payroll_periods WHERE period_number LIKE {p1}"),
                                {"PAY-" + year + "-%"}, [](const db::Row& r) { return r.text(0); });
    const std::string number = payroll_period_number_next(year, numbers);
    c.execute(c.render("INSERT INTO payroll_periods(id,period_number,start_date,end_date,status,total_net,created_at) "
                       "VALUES({p1},{p2},{p3},{p4},'draft',0,{p5})"),
              {id, number, start, end, created_at});
    // The tenth value fills both deductions and absence_deductions, and the manual part starts at
    // 0, so a new line already has both parts stored.
    const std::string insert_line = c.render(
        "INSERT INTO payroll_entries(period_id,employee_id,employee_number,employee_name,job_title,pay_basis,units,"
        "base_rate,base_pay,allowances,deductions,net_pay,note,absence_deductions,manual_deductions) "
        "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},0,{p10},{p11},{p12},{p10},0)");
    const auto clocked = closed_entries_near(c, start, end);
    // Has to be read before period_absences_attach below ties these absences to the new period.
    const AmountByEmployee unattached = unattached_absence_deductions(c, start, end);
    for (const auto& e : staff) {
      const auto dates = employment_dates_parse(e.start, e.end, from);
      // A person whose pay is decided by hand gets nothing until it is, as
      // the monthly pay's drafts give them: with their rate's pay the whole
      // period's payment paid it undecided.
      const std::string basis = e.decided ? "decided" : e.basis;
      // A decided person's units are still counted, as days, but they give no pay: the base below
      // stays 0.
      const double units = pay_units_compute(e.decided ? std::string_view("daily") : std::string_view(e.basis), from,
                                             to, entries_of(clocked, e.id), dates.hire, dates.leave);
      const double base = e.decided ? 0.0 : round_cents(units * e.rate);
      const double absence = e.decided ? 0.0 : amount_of(unattached, e.id);
      // With 22 units at 50 and absences of 100, the base is 1100 and the net 1000. With absences
      // of 1200 the net is 0 but the line keeps deductions of 1200, and approval refuses it until
      // it is corrected.
      const double net = round_cents(std::max(0.0, base - absence));
      c.execute(insert_line, {id, e.id, e.number, e.name, e.job, basis, units, e.rate, base, absence, net,
                              absence > 0 ? "Absences approuvées" : ""});
    }
    period_absences_attach(c, id, start, end);
    period_total_refresh(c, id);
    return payroll_period_read(c, id);
  });
  record(db, db::event_kind::kPayrollDraftCreated, id, actor_id);
  return period;
}

// Works on the lines the draft already has: nobody is added or removed, and each line keeps its
// rate, allowances and note. Units, base pay and the absence part are worked out again, while the
// manual part is carried over.
PayrollPeriod payroll_draft_recalculate_write(db::DbState& db, const std::string& period_id,
                                              const std::string& actor_id) {
  auto period = staff_tx(db, [&](db::Connection& c) {
    const auto [start, end] = payroll_period_draft_check(c, period_id);
    refuse_lines_paid_by_month(c, period_id, std::nullopt, false);
    const CalendarDate from = require_period_date(start, "Le début");
    const CalendarDate to = require_period_date(end, "La fin");
    const std::string update_pay =
        c.render("UPDATE payroll_entries SET units={p3},base_pay={p4} WHERE period_id={p1} AND employee_id={p2}");
    const std::string apply = line_deductions_sql(c);
    const auto clocked = closed_entries_near(c, start, end);
    const auto lines = payroll_entries_select(c, period_id);
    // What every line needs, read once for all of them: its deductions as
    // stored, the absences it held before this recalculation, the person's
    // dates, then the absences it holds once the new ones are attached.
    std::unordered_map<std::string, StoredDeductions> stored;
    c.each(c.render(kStoredDeductions), {period_id},
           [&](const db::Row& r) { stored.emplace(r.text(0), stored_deductions_row(r)); });
    // Read before the attachment below, because a line without stored parts needs the absences its
    // old deductions were made of.
    const AmountByEmployee held = period_absence_deductions(c, period_id);
    struct Emp {
      std::string start;
      std::optional<std::string> end;
    };
    std::unordered_map<std::string, Emp> employment;
    c.each("SELECT id,employment_start,employment_end FROM employees", {},
           [&](const db::Row& r) { employment.emplace(r.text(0), Emp{r.text(1), r.opt_text(2)}); });
    period_absences_attach(c, period_id, start, end);
    const AmountByEmployee attached = period_absence_deductions(c, period_id);
    for (const auto& line : lines) {
      // For a line without stored parts, with deductions of 80, 50 held before and 70 attached
      // now, the manual part is 30 and the new deductions are 100. Taking the new 70 here would
      // leave 10 and lose the 20 just added.
      const double manual = deduction_split_of(stored.at(line.employeeId), amount_of(held, line.employeeId)).manual;
      // A line whose employee is no longer in the table is treated as employed from the period's
      // first day with no end, so its units can still be counted.
      auto emp = employment.find(line.employeeId);
      const auto dates = emp != employment.end() ? employment_dates_parse(emp->second.start, emp->second.end, from)
                                                 : EmploymentDates{from, std::nullopt};
      const double units =
          pay_units_compute(line.payBasis, from, to, entries_of(clocked, line.employeeId), dates.hire, dates.leave);
      // A line whose amount was decided by hand keeps it: its units and pay
      // follow no attendance.
      if (line.payBasis != "decided")
        c.execute(update_pay, {period_id, line.employeeId, units, round_cents(units * line.baseRate)});
      const double absence = amount_of(attached, line.employeeId);
      // Runs after the base pay update, since the statement computes the net from the stored base
      // pay. Decided lines come through here too: their base stays, but their deductions and net
      // are refreshed.
      c.execute(apply, {period_id, line.employeeId, absence, manual, std::max(0.0, manual + absence)});
    }
    period_total_refresh(c, period_id);
    return payroll_period_read(c, period_id);
  });
  record(db, db::event_kind::kPayrollDraftRecalculated, period_id, actor_id);
  return period;
}

void payroll_entry_update_write(db::DbState& db, const std::string& period_id, const PayrollEntry& entry,
                                const std::string& actor_id) {
  // The finiteness test is needed besides the sign: NaN compares false with everything, so v < 0
  // alone would let it through.
  for (double v : {entry.units, entry.allowances, entry.deductions})
    if (!std::isfinite(v) || v < 0) fail("Les valeurs de paie doivent être positives");
  require_amount(entry.allowances);
  require_amount(entry.deductions);
  require_id(period_id);
  require_id(entry.employeeId);
  require_name(entry.note);
  staff_tx(db, [&](db::Connection& c) {
    payroll_period_draft_check(c, period_id);
    refuse_lines_paid_by_month(c, period_id, entry.employeeId, false);
    // Taken from the row as it stands before the edit: the absence part is written back unchanged,
    // and the edit moves the manual part alone.
    const auto split = entry_deduction_split(c, period_id, entry.employeeId);
    struct Stored {
      double rate, deductions, units;
      std::string basis;
    };
    const auto s = c.one(c.render("SELECT base_rate,deductions,units,pay_basis FROM payroll_entries WHERE "
                                  "period_id={p1} AND employee_id={p2}"),
                         {period_id, entry.employeeId},
                         [](const db::Row& r) { return Stored{r.real(0), r.real(1), r.real(2), r.text(3)}; });
    // A decided amount is the person's decision, not rate times days: the
    // edit wrote the days' pay over it, and the line kept it as decided.
    if (s.basis == "decided") fail("Le montant de cette personne se décide au moment de la paie");
    // Units follow attendance: recalculation would silently undo an edit.
    if (std::fabs(entry.units - s.units) >= 0.00005)
      fail("Les unités suivent les pointages : corrigez les pointages");
    // With absences of 50 and a manual part of 30, entering 100 makes the manual part 50, and
    // entering 20 makes it -30, so a recalculation with the same absences gives 20 again.
    // Deductions left as they were keep the stored manual part, which matters when the sum was
    // floored: absences of 10 and a manual part of -30 show 0, and subtracting would turn -30 into
    // -10.
    const double manual =
        std::fabs(entry.deductions - s.deductions) < 1e-9 ? split.manual : entry.deductions - split.absence;
    // Uses the stored units, not the entered ones, so a difference within the tolerance above
    // never reaches the pay.
    const double base = round_cents(s.rate * s.units);
    deductions_within_pay(base, entry.allowances, entry.deductions);
    require_pay_in_bounds(base, entry.allowances);
    const double net = round_cents(std::max(0.0, entry.allowances + base - entry.deductions));
    const auto changed = c.execute(
        c.render("UPDATE payroll_entries SET units={p3},base_pay={p4},allowances={p5},deductions={p6},net_pay={p7},"
                 "note={p8},absence_deductions={p9},manual_deductions={p10} WHERE period_id={p1} AND employee_id={p2}"),
        {period_id, entry.employeeId, s.units, base, entry.allowances, entry.deductions, net, entry.note,
         split.absence, manual});
    if (changed == 0) fail("La paie n'est plus modifiable");
    period_total_refresh(c, period_id);
  });
  record(db, db::event_kind::kPayrollEntryUpdated, period_id, actor_id);
}

// Fixes the figures a payment will use: each line is checked first, and one bad line refuses the
// whole period.
void payroll_period_approve_write(db::DbState& db, const std::string& period_id, const Actor& actor) {
  const std::string now = now_timestamp_text();
  staff_tx(db, [&](db::Connection& c) {
    // Both dialects read and lock the period first, so both give one answer.
    auto status = c.optional(c.pick("SELECT status FROM payroll_periods WHERE id=?1",
                                    "SELECT status FROM payroll_periods WHERE id=$1 FOR UPDATE"),
                             {period_id}, [](const db::Row& r) { return r.text(0); });
    if (!status) fail("Paie introuvable");
    if (*status != "draft") fail("Seule une paie brouillon peut être approuvée");
    for (const auto& line : payroll_entries_select(c, period_id)) {
      // Looks at deductions rather than net pay, because the net is floored at 0 and would hide
      // the excess.
      if (line.deductions > line.basePay + line.allowances + 0.005)
        fail("Les retenues de " + line.employeeName + " dépassent sa paie : corrigez la ligne avant d'approuver");
      require_pay_in_bounds(line.basePay, line.allowances);
    }
    // The total is summed in the same statement that changes the status, so an approved period's
    // total matches its lines at that moment.
    const auto changed = c.execute(
        c.render("UPDATE payroll_periods SET total_net=(SELECT COALESCE(SUM(net_pay),0) FROM payroll_entries WHERE "
                 "period_id={p1}),status='approved',approved_at={p2},approved_by={p3},approved_by_name={p4} "
                 "WHERE id={p1} AND status='draft'"),
        {period_id, now, actor.id, actor.name});
    if (changed == 0) fail("Seule une paie brouillon peut être approuvée");
  });
  record(db, db::event_kind::kPayrollApproved, period_id, actor.id);
}

// The condition in the update is the whole check: an unknown, draft or paid period changes no row
// and gets the same refusal. Lines and total are kept, ready for editing.
void payroll_period_reopen_write(db::DbState& db, const std::string& period_id, const std::string& actor_id) {
  staff_tx(db, [&](db::Connection& c) {
    const auto changed = c.execute(c.render("UPDATE payroll_periods SET status='draft',approved_at=NULL,"
                                            "approved_by=NULL,approved_by_name=NULL WHERE id={p1} AND "
                                            "status='approved'"),
                                   {period_id});
    if (changed == 0) fail("Seule une paie approuvée et non payée peut être rouverte");
  });
  record(db, db::event_kind::kPayrollReopened, period_id, actor_id);
}

void payroll_draft_delete_write(db::DbState& db, const std::string& period_id, const std::string& actor_id) {
  staff_tx(db, [&](db::Connection& c) {
    payroll_period_draft_check(c, period_id);
    refuse_lines_paid_by_month(c, period_id, std::nullopt, false);
    // Absences are released before the period goes, so none keeps the id of a deleted period and a
    // later period can take them. The lines follow, and the period row is removed last.
    c.execute(c.render("UPDATE employee_absences SET payroll_period_id=NULL WHERE payroll_period_id={p1}"),
              {period_id});
    c.execute(c.render("DELETE FROM payroll_entries WHERE period_id={p1}"), {period_id});
    c.execute(c.render("DELETE FROM payroll_periods WHERE id={p1} AND status='draft'"), {period_id});
  });
  record(db, db::event_kind::kPayrollDraftDeleted, period_id, actor_id);
}

}  // namespace kr::staff
