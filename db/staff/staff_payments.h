#pragma once
// Sums handed to staff outside a whole period's payment: a pay line's
// salary and advances on pay, each a row of staff_payments that moves once
// from standing to cancelled.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::staff {

struct StaffPayment {
  std::string id;
  std::string kind;
  std::string employeeId;
  std::string employeeName;
  std::optional<std::string> periodId;
  double amount = 0;
  std::optional<std::string> locationId;
  std::optional<std::string> registerId;
  std::optional<std::string> expenseId;
  std::string paidAt;
  std::string paidByName;
  std::string note;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelledByName;
  std::optional<std::string> cancelReason;
};

// The columns of a StaffPayment, in record order.
inline constexpr std::string_view kStaffPaymentColumns =
    "id,kind,employee_id,employee_name,period_id,amount,location_id,register_id,expense_id,paid_at,paid_by_name,"
    "note,cancelled_at,cancelled_by_name,cancel_reason";
StaffPayment staff_payment_row(const db::Row& r);

// "staffpay-" and the generated id suffix.
std::string staff_payment_id();

// Inside the caller's transaction: "Paiement introuvable". The writers read
// their reply before they commit, so a committed payment always answers.
StaffPayment staff_payment_read(db::Connection& c, const std::string& id);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::StaffPayment> {
  using R = kr::staff::StaffPayment;
  static constexpr std::string_view name = "StaffPayment";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::kind>("kind"),
      field<&R::employeeId>("employeeId"),
      field<&R::employeeName>("employeeName"),
      field<&R::periodId>("periodId"),
      field<&R::amount>("amount"),
      field<&R::locationId>("locationId"),
      field<&R::registerId>("registerId"),
      field<&R::expenseId>("expenseId"),
      field<&R::paidAt>("paidAt"),
      field<&R::paidByName>("paidByName"),
      field<&R::note>("note"),
      field<&R::cancelledAt>("cancelledAt"),
      field<&R::cancelledByName>("cancelledByName"),
      field<&R::cancelReason>("cancelReason"),
  };
};
