/*
 * Plain value structs for recurring charges, each paired with a Schema specialisation that ties
 * its members to camelCase JSON keys. A draft comes in through the read function, while charges
 * and obligations go out through the write functions; a payment has no writer of its own and
 * travels in its obligation's list. Nothing here validates: dates, frequency and status are bare
 * strings, and recurring_charge_store applies the rules to a charge before it is stored.
 */
#pragma once
// The records of the shop's standing charges (rent, utilities,
// subscriptions): the charge, the draft the screen sends, the dated
// obligations a charge produces and the payments that settle them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json/record.h"

namespace kr::expenses {

// A default-constructed charge cannot be stored: its label is empty and its amount is 0, both of
// which recurring_charge_store refuses.
struct RecurringCharge {
  std::string id;
  std::string label;
  std::string category;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  double amount = 0;
  std::string payment_method;
  std::string frequency;
  std::int64_t interval_count = 1;
  // Later due dates step from the previous one, so a monthly charge starting on 31 January falls
  // on 28 February in a common year, then on 28 March.
  std::string start_date;
  // Inclusive: an occurrence due on this very day is still generated. None leaves the schedule
  // bounded by the horizon alone.
  std::optional<std::string> end_date;
  std::string note;
  bool active = true;
  std::string created_at;
  std::string created_by;
  std::string created_by_name;
  // Compares amount exactly, without the 0.005 tolerance used for balances.
  bool operator==(const RecurringCharge&) const = default;
};

// Has no created_* members, so a creation stamp cannot arrive with the screen's data.
struct RecurringChargeDraft {
  std::optional<std::string> id;
  std::string label;
  std::string category;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  double amount = 0;
  std::string payment_method;
  std::string frequency;
  std::int64_t interval_count = 1;
  std::string start_date;
  std::optional<std::string> end_date;
  std::string note;
  bool active = true;
};

struct RecurringPayment {
  std::string id;
  std::string occurrence_id;
  std::string expense_id;
  double amount = 0;
  std::string paid_at;
  std::string user_name;
  // A reversed payment does not count towards the obligation's amount_paid.
  bool reversed = false;
  bool operator==(const RecurringPayment&) const = default;
};

struct RecurringObligation {
  std::string id;
  std::string charge_id;
  std::string label;
  std::string category;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::string payment_method;
  std::string due_date;
  // With 100 due and payments of 60 and 40, the second reversed, amount_paid is 60, outstanding is
  // 40 and the status is "partial".
  double amount_due = 0;
  double amount_paid = 0;
  double outstanding = 0;
  std::string status;
  // Depends on the day passed as today: an unpaid occurrence due that same day is not overdue yet.
  bool overdue = false;
  std::optional<std::string> cancelled_reason;
  std::vector<RecurringPayment> payments;
  bool operator==(const RecurringObligation&) const = default;
};

std::string write_recurring_charge_json(const RecurringCharge& c);
std::string write_recurring_charges_json(const std::vector<RecurringCharge>& list);
std::string write_recurring_obligations_json(const std::vector<RecurringObligation>& list);
RecurringChargeDraft read_recurring_charge_draft_value(const nlohmann::json& v);

}  // namespace kr::expenses

// Specialised at global scope by its qualified name, because a template of kr::json cannot be
// specialised from inside kr::expenses.
template <>
struct kr::json::Schema<kr::expenses::RecurringCharge> {
  using R = kr::expenses::RecurringCharge;
  static constexpr std::string_view name = "RecurringCharge";
  // std::array deduces its element type and size from this list, so each field<> call must yield
  // the same type whatever the member's own type.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::label>("label"),
      field<&R::category>("category"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::amount>("amount"),
      field<&R::payment_method>("paymentMethod"),
      field<&R::frequency>("frequency"),
      field<&R::interval_count>("intervalCount"),
      field<&R::start_date>("startDate"),
      field<&R::end_date>("endDate"),
      field<&R::note>("note"),
      field<&R::active>("active"),
      field<&R::created_at>("createdAt"),
      field<&R::created_by>("createdBy"),
      field<&R::created_by_name>("createdByName"),
  };
};

template <>
struct kr::json::Schema<kr::expenses::RecurringChargeDraft> {
  using R = kr::expenses::RecurringChargeDraft;
  static constexpr std::string_view name = "RecurringChargeDraft";
  // The keys marked Absent::Keep may be left out of the draft; the member initialisers then stand:
  // an interval of 1, an empty note, active true.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::label>("label"),
      field<&R::category>("category"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::amount>("amount"),
      field<&R::payment_method>("paymentMethod"),
      field<&R::frequency>("frequency"),
      field<&R::interval_count>("intervalCount", {.absent = Absent::Keep}),
      field<&R::start_date>("startDate"),
      field<&R::end_date>("endDate"),
      field<&R::note>("note", {.absent = Absent::Keep}),
      field<&R::active>("active", {.absent = Absent::Keep}),
  };
};

template <>
struct kr::json::Schema<kr::expenses::RecurringPayment> {
  using R = kr::expenses::RecurringPayment;
  static constexpr std::string_view name = "RecurringPayment";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::occurrence_id>("occurrenceId"),
      field<&R::expense_id>("expenseId"),
      field<&R::amount>("amount"),
      field<&R::paid_at>("paidAt"),
      field<&R::user_name>("userName"),
      field<&R::reversed>("reversed"),
  };
};

template <>
struct kr::json::Schema<kr::expenses::RecurringObligation> {
  using R = kr::expenses::RecurringObligation;
  static constexpr std::string_view name = "RecurringObligation";
  // The payments entry relies on Schema<RecurringPayment>, which has to be declared before
  // anything instantiates the JSON code for an obligation.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::charge_id>("chargeId"),
      field<&R::label>("label"),
      field<&R::category>("category"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::payment_method>("paymentMethod"),
      field<&R::due_date>("dueDate"),
      field<&R::amount_due>("amountDue"),
      field<&R::amount_paid>("amountPaid"),
      field<&R::outstanding>("outstanding"),
      field<&R::status>("status"),
      field<&R::overdue>("overdue"),
      field<&R::cancelled_reason>("cancelledReason"),
      field<&R::payments>("payments"),
  };
};
