#include "db/staff/period_absences.h"

namespace kr::staff {
namespace {

// Each employee's deductions added in date order, as one employee's sum by
// the (employee_id, absence_date) index adds them: the same rows give the
// same amount to the last bit.
AmountByEmployee sums_by_employee(db::Connection& c, const std::string& sql, db::Params params) {
  AmountByEmployee out;
  c.each(sql, params, [&](const db::Row& r) {
    const std::string_view id = r.text_view(0);
    auto it = out.find(id);
    if (it == out.end()) it = out.emplace(std::string(id), 0.0).first;
    it->second += r.real(1);
  });
  return out;
}

}  // namespace

double amount_of(const AmountByEmployee& sums, std::string_view employee_id) {
  auto it = sums.find(employee_id);
  return it == sums.end() ? 0.0 : it->second;
}

std::int64_t period_absences_attach(db::Connection& c, const std::string& period_id, const std::string& start,
                                    const std::string& end, const std::optional<std::string>& only) {
  // Each employee's rows of the range by the (employee_id, absence_date)
  // index: the unattached ones of all the years before are never walked.
  const std::string who = only ? "l.employee_id={p4}" : "{p4}=''";
  return c.execute(
      c.render("UPDATE employee_absences SET payroll_period_id={p1} WHERE absence_date>={p2} AND absence_date<={p3} "
               "AND status='approved' AND payroll_period_id IS NULL AND employee_id IN (SELECT l.employee_id FROM "
               "payroll_entries l JOIN employees m ON m.id=l.employee_id WHERE l.period_id={p1} AND "
               "l.payment_id IS NULL AND " + who + ")"),
      {period_id, start, end, only.value_or("")});
}

AmountByEmployee period_absence_deductions(db::Connection& c, const std::string& period_id,
                                           const std::optional<std::string>& only) {
  const db::Value params[] = {period_id, false, only.value_or("")};
  const std::string who = only ? "employee_id={p3}" : "{p3}=''";
  return sums_by_employee(c,
                          c.render("SELECT employee_id,deduction FROM employee_absences WHERE payroll_period_id={p1} "
                                   "AND " + who + " AND paid={p2} AND status='approved' "
                                   "ORDER BY employee_id,absence_date"),
                          params);
}

AmountByEmployee unattached_absence_deductions(db::Connection& c, const std::string& start, const std::string& end) {
  const db::Value params[] = {start, end, false};
  return sums_by_employee(c,
                          c.render("SELECT employee_id,deduction FROM employee_absences WHERE absence_date>={p1} AND "
                                   "absence_date<={p2} AND status='approved' AND paid={p3} AND payroll_period_id IS "
                                   "NULL ORDER BY employee_id,absence_date"),
                          params);
}

}  // namespace kr::staff
