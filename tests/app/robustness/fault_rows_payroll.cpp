// Fault rows of the payroll period commands: a draft of January 2025 and an
// approved February, one monthly employee with an absence, and a safe with
// funds for the payment.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

[[maybe_unused]] const bool payroll_fixture = register_fault_fixture("payroll", "till", [](FaultTill& t) {
  const json employee = {{"name", "Mona"}, {"employeeNumber", "EMP-1"}, {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
                         {"baseRate", 3000}};
  const std::string id = t.ok("employee_save", {{"employee", employee}, {"authToken", t.manager_token}})["id"];
  t.made["employee"] = id;
  // The absence falls on 10 January, inside the draft's dates and outside February, so only the
  // draft period covers its deduction of 100.
  t.ok("employee_absence_save", {{"absence", {{"employeeId", id}, {"absenceDate", "2025-01-10"}, {"kind", "absence"},
                                              {"deduction", 100}}},
                                 {"authToken", t.manager_token}});
  t.made["draft"] = t.ok("payroll_period_create", {{"startDate", "2025-01-01"}, {"endDate", "2025-01-31"},
                                                    {"authToken", t.manager_token}})["id"];
  // February starts the day after the draft ends, so the two periods do not overlap. The id is
  // kept in a local because both the approval and t.made need it.
  const std::string approved = t.ok("payroll_period_create", {{"startDate", "2025-02-01"}, {"endDate", "2025-02-28"},
                                                              {"authToken", t.manager_token}})["id"];
  t.ok("payroll_period_approve", {{"id", approved}, {"authToken", t.manager_token}});
  t.made["approved"] = approved;
  // Only the register end of the transfer is inserted here; safe-main has to exist already. The
  // 10000 is what the payment rows draw on, well above the monthly 3000.
  t.exec("INSERT INTO cash_locations (id, kind, name) VALUES ('reg-fund', 'register', 'Fonds')");
  t.exec("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) "
         "VALUES ('fund-1', 'reg-fund', 'safe-main', 10000, 'm', 'M', '2025-01-01T00:00:00.000Z')");
});

// Monthly pay: March 2025 opened for a monthly employee and a decided one, a
// safe with funds.
[[maybe_unused]] const bool pay_month_fixture = register_fault_fixture("pay-month", "till", [](FaultTill& t) {
  // No absence is saved in this fixture, so Mona's March stays at her base rate of 3000, the
  // figure two rows below pass as "expected".
  const json mona = {{"name", "Mona"}, {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"}, {"baseRate", 3000}};
  t.made["employee"] = t.ok("employee_save", {{"employee", mona}, {"authToken", t.manager_token}})["id"];
  // Dee has a base rate of 0 and payDecided set: her amount comes from a decision, which the
  // fixture leaves unmade for the pay_line_decide row.
  const json dee = {{"name", "Dee"},           {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
                    {"baseRate", 0},           {"payDecided", true}};
  t.made["decided"] = t.ok("employee_save", {{"employee", dee}, {"authToken", t.manager_token}})["id"];
  const json view = t.ok("pay_month_open", {{"month", "2025-03"}, {"prepare", true}, {"authToken", t.manager_token}});
  // The rows pair this one id with Mona as well as with Dee, so the first line's period must be
  // the one that holds both.
  t.made["period"] = view["lines"][0]["periodId"];
  t.exec("INSERT INTO cash_locations (id, kind, name) VALUES ('reg-fund', 'register', 'Fonds')");
  t.exec("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at) "
         "VALUES ('fund-1', 'reg-fund', 'safe-main', 10000, 'm', 'M', '2025-01-01T00:00:00.000Z')");
  // Given after the safe is funded, since safe-main is its source. It goes to Dee and not to Mona,
  // whose 3000 is expected whole. Its id is what staff_payment_cancel takes.
  t.made["advance"] = t.ok("staff_advance_give", {{"employeeId", t.made["decided"]}, {"amount", 100},
                                                  {"source", "safe-main"}, {"note", ""},
                                                  {"authToken", t.manager_token}})["id"];
});

// Builds the edit from the entry the till itself lists, so every field the row does not change
// goes back as it was read. If the draft is not listed the result is a null json, without even a
// token.
json line_edit(FaultTill& t) {
  auto periods = t.ok("payroll_periods_list", {{"authToken", t.manager_token}});
  for (const auto& p : periods)
    if (p["id"] == t.made["draft"]) {
      // A copy, so the changes leave the list alone. The fixture has one employee, so entry 0 is
      // hers; the draft must have at least that entry.
      auto entry = p["entries"][0];
      entry["allowances"] = 50;
      entry["note"] = "prime";
      return {{"periodId", t.made["draft"]}, {"entry", entry}, {"authToken", t.manager_token}};
    }
  return {};
}

// Each row names a command, the fixture it starts from and the function that builds its arguments.
// Several rows use the same draft, one to delete it and another to approve it, so they rely on
// finding the fixture's state and not what another row left.
[[maybe_unused]] const bool registered = register_fault_area({
    "payroll",
    {
        {"payroll_period_create", "payroll",
         [](FaultTill& t) -> json {
           // December 2024 is clear of both fixture periods and still within Mona's employment,
           // which starts on 2024-01-01.
           return {{"startDate", "2024-12-01"}, {"endDate", "2024-12-31"}, {"authToken", t.manager_token}};
         }},
        {"payroll_draft_recalculate", "payroll",
         [](FaultTill& t) -> json { return {{"id", t.made["draft"]}, {"authToken", t.manager_token}}; }},
        {"payroll_entry_update", "payroll", line_edit},
        {"payroll_draft_delete", "payroll",
         [](FaultTill& t) -> json { return {{"id", t.made["draft"]}, {"authToken", t.manager_token}}; }},
        {"payroll_period_approve", "payroll",
         [](FaultTill& t) -> json { return {{"id", t.made["draft"]}, {"authToken", t.manager_token}}; }},
        {"payroll_period_reopen", "payroll",
         [](FaultTill& t) -> json { return {{"id", t.made["approved"]}, {"authToken", t.manager_token}}; }},
        {"payroll_period_pay", "payroll",
         [](FaultTill& t) -> json {
           return {{"id", t.made["approved"]}, {"locationId", "safe-main"}, {"authToken", t.manager_token}};
         }},
        {"pay_line_pay", "pay-month",
         [](FaultTill& t) -> json {
           return {{"periodId", t.made["period"]}, {"employeeId", t.made["employee"]}, {"locationId", "safe-main"},
                   {"expected", 3000}, {"authToken", t.manager_token}};
         }},
        {"pay_month_pay_due", "pay-month",
         [](FaultTill& t) -> json {
           // The month's total is Mona's 3000 alone: Dee's base rate is 0 and nothing has been
           // decided for her yet.
           return {{"month", "2025-03"}, {"locationId", "safe-main"}, {"expected", 3000},
                   {"authToken", t.manager_token}};
         }},
        {"pay_line_adjust", "pay-month",
         [](FaultTill& t) -> json {
           return {{"periodId", t.made["period"]}, {"employeeId", t.made["employee"]}, {"allowances", 50},
                   {"extraDeductions", 10}, {"note", "prime"}, {"authToken", t.manager_token}};
         }},
        {"pay_line_decide", "pay-month",
         [](FaultTill& t) -> json {
           return {{"periodId", t.made["period"]}, {"employeeId", t.made["decided"]}, {"amount", 1200},
                   {"note", "mars"}, {"authToken", t.manager_token}};
         }},
        {"staff_advance_give", "pay-month",
         [](FaultTill& t) -> json {
           return {{"employeeId", t.made["employee"]}, {"amount", 250}, {"source", "safe-main"}, {"note", "loyer"},
                   {"authToken", t.manager_token}};
         }},
        {"staff_payment_cancel", "pay-month",
         [](FaultTill& t) -> json {
           return {{"paymentId", t.made["advance"]}, {"reason", "erreur"}, {"authToken", t.manager_token}};
         }},
        {"pay_month_open", "payroll",
         [](FaultTill& t) -> json {
           // Starts from "payroll" because "pay-month" has already opened March; here the periods
           // stop at 28 February.
           return {{"month", "2025-03"}, {"prepare", true}, {"authToken", t.manager_token}};
         }},
    },
    {"payroll_periods_list", "pay_line_facts", "staff_payments_list"},
});

}  // namespace
}  // namespace kr::test
