#pragma once
// The employee file: one row of `employees` per member of staff, its JSON
// form, the checks every write of it passes and its save and list.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/staff/staff_tx.h"

namespace kr::staff {

struct Employee {
  std::string id;
  std::string employeeNumber;
  std::string name;
  std::string phone;
  std::string address;
  std::string jobTitle;
  std::string employmentStart;
  std::optional<std::string> employmentEnd;
  std::string payBasis;
  double baseRate = 0;
  std::optional<std::string> linkedUserId;
  bool active = true;
  std::optional<std::string> photoData;
  bool payDecided = false;
  bool trackArrivals = true;
  std::optional<std::string> expectedArrival;
  std::string createdAt;
  std::string updatedAt;
};

// The `employee` argument: an object (exact keys) or an array of 10 to 18
// values in field order.
Employee read_employee_value(const nlohmann::json& value);

// Normalises and checks the record in place (trimmed texts, dates, pay basis,
// arrival time, rate, photo, generated id and number, timestamps `now`);
// throws the first refusal. Also holds what a caller may send within the
// shared bounds (ids, names, texts).
void employee_validate(Employee& e, const std::string& now);

// Inside the caller's transaction: checks the linked account (it exists and
// belongs to no other employee; on PostgreSQL the employee's and account's
// rows are locked first), then inserts or replaces the row, keeping the
// stored created_at, which it writes back into `e`.
void employee_upsert(db::Connection& c, Employee& e);

// The whole save in one staff transaction; the event "employee-saved" after
// the commit. Returns the record as stored.
Employee employee_save_tx(db::DbState& db, Employee e, const std::string& actor_id);

// Every employee, active ones first, then by name.
std::vector<Employee> employees_select(db::DbState& db);
std::vector<Employee> employees_select(db::Connection& c);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::Employee> {
  using R = kr::staff::Employee;
  static constexpr std::string_view name = "Employee";
  static constexpr std::array fields = {
      field<&R::id>("id", {.absent = Absent::KeepInObject}),
      field<&R::employeeNumber>("employeeNumber", {.absent = Absent::KeepInObject}),
      field<&R::name>("name"),
      field<&R::phone>("phone", {.absent = Absent::KeepInObject}),
      field<&R::address>("address", {.absent = Absent::KeepInObject}),
      field<&R::jobTitle>("jobTitle", {.absent = Absent::KeepInObject}),
      field<&R::employmentStart>("employmentStart"),
      field<&R::employmentEnd>("employmentEnd", {.absent = Absent::KeepInObject}),
      field<&R::payBasis>("payBasis"),
      field<&R::baseRate>("baseRate"),
      field<&R::linkedUserId>("linkedUserId"),
      field<&R::active>("active", {.absent = Absent::Keep}),
      field<&R::photoData>("photoData"),
      field<&R::payDecided>("payDecided", {.absent = Absent::Keep}),
      field<&R::trackArrivals>("trackArrivals", {.absent = Absent::Keep}),
      field<&R::expectedArrival>("expectedArrival"),
      field<&R::createdAt>("createdAt", {.absent = Absent::Keep}),
      field<&R::updatedAt>("updatedAt", {.absent = Absent::Keep}),
  };
};
