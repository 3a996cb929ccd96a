#pragma once
// The absences a pay period's lines deduct, for all its lines at once: one
// statement per period instead of one per employee, each bound by the
// period's dates or its id through an index, so a draft costs its month,
// not the number of people or the years of history.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/frame/connection.h"

namespace kr::staff {

// Employee ids looked up by the text of a row, without a copy.
struct EmployeeIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using AmountByEmployee = std::unordered_map<std::string, double, EmployeeIdHash, std::equal_to<>>;

// The amount of an employee in `sums`, 0 when they have none.
double amount_of(const AmountByEmployee& sums, std::string_view employee_id);

// Attaches to the period every approved absence dated within [start, end]
// and attached to no period, of each employee who has an unpaid line in it
// and an employee file (`only`: of that employee alone). The rows changed.
std::int64_t period_absences_attach(db::Connection& c, const std::string& period_id, const std::string& start,
                                    const std::string& end, const std::optional<std::string>& only = std::nullopt);

// By employee, the deductions of the approved unpaid absences attached to
// the period (`only`: of that employee alone).
AmountByEmployee period_absence_deductions(db::Connection& c, const std::string& period_id,
                                           const std::optional<std::string>& only = std::nullopt);

// By employee, the deductions of the approved unpaid absences dated within
// [start, end] that no period holds yet.
AmountByEmployee unattached_absence_deductions(db::Connection& c, const std::string& start, const std::string& end);

}  // namespace kr::staff
