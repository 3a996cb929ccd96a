#pragma once
// Payroll periods and their lines as the period screen reads and edits them,
// the readers of the payroll tables, and the set of salary expenses whose
// money left a safe (the ledger posts those against cash).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::staff {

struct PayrollEntry {
  std::string employeeId;
  std::string employeeNumber;
  std::string employeeName;
  std::string jobTitle;
  std::string payBasis;
  double units = 0;
  double baseRate = 0;
  double basePay = 0;
  double allowances = 0;
  double deductions = 0;
  double netPay = 0;
  std::string note;
  std::optional<std::string> expenseId;
};

struct PayrollPeriod {
  std::string id;
  std::string periodNumber;
  std::string startDate;
  std::string endDate;
  std::string status;
  std::optional<std::string> approvedAt;
  std::optional<std::string> approvedByName;
  std::optional<std::string> paidAt;
  std::optional<std::string> paidByName;
  std::optional<std::string> paymentLocationId;
  double totalNet = 0;
  std::string createdAt;
  std::vector<PayrollEntry> entries;
};

// The `entry` argument of the line edit: an object (every key but
// `expenseId` required, other keys ignored) or an array of 12 or 13 values.
PayrollEntry read_payroll_entry_value(const nlohmann::json& value);

// Inside the caller's transaction: the lines of one period by employee name.
std::vector<PayrollEntry> payroll_entries_select(db::Connection& c, const std::string& period_id);

// Every period with its lines, newest start date first, then larger id
// first; the lines are read in one query for all periods.
std::vector<PayrollPeriod> payroll_periods_select(db::Connection& c);
std::vector<PayrollPeriod> payroll_periods_select(db::DbState& db);

// The period of that id with its lines, inside the caller's transaction;
// "Paie introuvable" when there is none.
PayrollPeriod payroll_period_read(db::Connection& c, const std::string& period_id);

// Expense ids of salaries and advances paid from a safe (whole periods and
// staff payments) and of the reversals of such staff payments.
std::set<std::string> safe_paid_expense_ids(db::DbState& db);
std::set<std::string> safe_paid_expense_ids(db::Connection& c);
// Those among the expenses whose business_date text lies in [from, before)
// (no upper bound without `before`).
std::set<std::string> safe_paid_expense_ids_of_days(db::Connection& c, const std::string& from,
                                                    const std::optional<std::string>& before);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::PayrollEntry> {
  using R = kr::staff::PayrollEntry;
  static constexpr std::string_view name = "PayrollEntry";
  static constexpr std::array fields = {
      field<&R::employeeId>("employeeId"),
      field<&R::employeeNumber>("employeeNumber"),
      field<&R::employeeName>("employeeName"),
      field<&R::jobTitle>("jobTitle"),
      field<&R::payBasis>("payBasis"),
      field<&R::units>("units"),
      field<&R::baseRate>("baseRate"),
      field<&R::basePay>("basePay"),
      field<&R::allowances>("allowances"),
      field<&R::deductions>("deductions"),
      field<&R::netPay>("netPay"),
      field<&R::note>("note"),
      field<&R::expenseId>("expenseId"),
  };
};

template <>
struct kr::json::Schema<kr::staff::PayrollPeriod> {
  using R = kr::staff::PayrollPeriod;
  static constexpr std::string_view name = "PayrollPeriod";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::periodNumber>("periodNumber"),
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::status>("status"),
      field<&R::approvedAt>("approvedAt"),
      field<&R::approvedByName>("approvedByName"),
      field<&R::paidAt>("paidAt"),
      field<&R::paidByName>("paidByName"),
      field<&R::paymentLocationId>("paymentLocationId"),
      field<&R::totalNet>("totalNet"),
      field<&R::createdAt>("createdAt"),
      field<&R::entries>("entries"),
  };
};
