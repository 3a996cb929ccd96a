/*
 * Turns rows of the payroll tables into period and line records, and collects the ids of expenses
 * paid out of a safe. Two column lists each pair with a row reader that picks values by position,
 * so every select of periods or lines shares one layout. A period is read without its lines first,
 * and the lines are then attached by a second query. The overloads taking a DbState only wrap the
 * Connection ones in db.run; the others run on the connection they are given.
 */
#include "db/staff/payroll_records.h"

#include <unordered_map>

#include "db/error.h"

namespace kr::staff {
namespace {

// The order is a contract: entry_row reads these 13 columns by offset and fills PayrollEntry in
// its field order, so a column added or moved here must change in both.
constexpr std::string_view kEntryColumns =
    "employee_id,employee_number,employee_name,job_title,pay_basis,units,base_rate,base_pay,allowances,deductions,"
    "net_pay,note,expense_id";

// `at` is the position of employee_id in the row: 0 when the select starts with kEntryColumns, 1
// when period_id comes before them. With 1, net_pay is read from column 11.
PayrollEntry entry_row(const db::Row& r, int at) {
  return PayrollEntry{r.text(at),      r.text(at + 1),  r.text(at + 2),  r.text(at + 3),  r.text(at + 4),
                      r.real(at + 5),  r.real(at + 6),  r.real(at + 7),  r.real(at + 8),  r.real(at + 9),
                      r.real(at + 10), r.text(at + 11), r.opt_text(at + 12)};
}

constexpr std::string_view kPeriodColumns =
    "id,period_number,start_date,end_date,status,approved_at,approved_by_name,paid_at,paid_by_name,"
    "payment_location_id,total_net,created_at";

// Positions follow kPeriodColumns. `entries` is left empty for the caller to fill.
PayrollPeriod period_row(const db::Row& r) {
  return PayrollPeriod{r.text(0),     r.text(1),     r.text(2),     r.text(3), r.text(4),
                       r.opt_text(5), r.opt_text(6), r.opt_text(7), r.opt_text(8),
                       r.opt_text(9), r.real(10),    r.text(11),    {}};
}

}  // namespace

PayrollEntry read_payroll_entry_value(const nlohmann::json& value) { return json::read_value_as<PayrollEntry>(value); }

// Employees with the same name come back in no fixed order between them.
std::vector<PayrollEntry> payroll_entries_select(db::Connection& c, const std::string& period_id) {
  return c.list(c.render("SELECT " + std::string(kEntryColumns) +
                         " FROM payroll_entries WHERE period_id={p1} ORDER BY employee_name"),
                {period_id}, [](const db::Row& r) { return entry_row(r, 0); });
}

std::vector<PayrollPeriod> payroll_periods_select(db::Connection& c) {
  auto periods = c.list("SELECT " + std::string(kPeriodColumns) + " FROM payroll_periods ORDER BY start_date DESC,id DESC",
                        {}, period_row);
  // Maps a period id to its index, so lines arriving in period_id order reach periods kept in
  // start date order.
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(periods.size());
  for (std::size_t i = 0; i < periods.size(); ++i) at.emplace(periods[i].id, i);
  // All lines at once, in name order within each period.
  c.each("SELECT period_id," + std::string(kEntryColumns) + " FROM payroll_entries ORDER BY period_id,employee_name",
         {}, [&](const db::Row& r) {
           // A line whose period is not in the list is skipped.
           auto it = at.find(r.text(0));
           if (it != at.end()) periods[it->second].entries.push_back(entry_row(r, 1));
         });
  return periods;
}

std::vector<PayrollPeriod> payroll_periods_select(db::DbState& db) {
  return db.run([](db::Connection& c) { return payroll_periods_select(c); });
}

PayrollPeriod payroll_period_read(db::Connection& c, const std::string& period_id) {
  auto p = c.optional(c.render("SELECT " + std::string(kPeriodColumns) + " FROM payroll_periods WHERE id={p1}"),
                      {period_id}, period_row);
  // The next line dereferences p, so this relies on fail not returning.
  if (!p) fail("Paie introuvable");
  p->entries = payroll_entries_select(c, period_id);
  // *p is not a plain local, so without the move the period and all its lines would be copied.
  return std::move(*p);
}

std::set<std::string> safe_paid_expense_ids(db::DbState& db) {
  return db.run([](db::Connection& c) { return safe_paid_expense_ids(c); });
}

namespace {

// The union of the three kinds of ids, each kept when `among` (a condition
// on the id, or nothing) holds.
std::set<std::string> safe_paid_ids(db::Connection& c, const std::string& among, const std::vector<db::Value>& params) {
  // `among` is pasted right after each id column, so it must begin with a space. Its {p1} and {p2}
  // then occur in all three selects, while `params` holds each value once.
  std::set<std::string> out;
  c.each(c.render("SELECT e.expense_id FROM payroll_entries e JOIN payroll_periods p ON p.id=e.period_id "
                  "JOIN cash_locations l ON l.id=p.payment_location_id WHERE l.kind='safe' AND e.expense_id IS NOT "
                  "NULL" + (among.empty() ? "" : " AND e.expense_id" + among) +
                  " UNION SELECT s.expense_id FROM staff_payments s JOIN cash_locations l ON l.id=s.location_id "
                  "WHERE l.kind='safe' AND s.expense_id IS NOT NULL" + (among.empty() ? "" : " AND s.expense_id" + among) +
                  " UNION SELECT s.reversal_expense_id FROM staff_payments s JOIN cash_locations l ON "
                  "l.id=s.location_id WHERE l.kind='safe' AND s.reversal_expense_id IS NOT NULL" +
                  (among.empty() ? "" : " AND s.reversal_expense_id" + among)),
         params, [&](const db::Row& r) { out.insert(r.text(0)); });
  return out;
}

}  // namespace

std::set<std::string> safe_paid_expense_ids(db::Connection& c) { return safe_paid_ids(c, "", {}); }

std::set<std::string> safe_paid_expense_ids_of_days(db::Connection& c, const std::string& from,
                                                    const std::optional<std::string>& before) {
  // The second value is added only when the condition mentions {p2}. With from "2024-03-01" and
  // before "2024-04-01", an expense of "2024-03-31" is kept and one of "2024-04-01" is not.
  std::vector<db::Value> params{from};
  if (before) params.emplace_back(*before);
  return safe_paid_ids(c,
                       std::string(" IN (SELECT id FROM expenses WHERE business_date >= {p1}") +
                           (before ? " AND business_date < {p2})" : ")"),
                       params);
}

}  // namespace kr::staff
