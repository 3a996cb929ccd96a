#pragma once
// How an expense that payroll wrote is known again: every pay, advance and
// reversal of one carries this category, and the expenses of staff payments
// and of a paid pay month have ids of their own form. The sync feed reads
// these to keep pay on the PC.
#include <string_view>

namespace kr::staff {

inline constexpr std::string_view kPayrollExpenseCategory = "Salaires";
// "expense-" + the staff payment's id ("staffpay-…"), for advances and paid
// pay lines; "expense-payroll-" + period + employee for a whole month paid.
inline constexpr std::string_view kStaffPaymentExpensePrefix = "expense-staffpay-";
inline constexpr std::string_view kPayMonthExpensePrefix = "expense-payroll-";

inline bool payroll_expense_id(std::string_view id) {
  return id.starts_with(kStaffPaymentExpensePrefix) || id.starts_with(kPayMonthExpensePrefix);
}

}  // namespace kr::staff
