// Fault rows of the staff commands: employee files, attendance, absences,
// remarks, end of contract and the team views. The manager keeps the files;
// the cashier holds the attendance right, as a shop's floor lead would.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

json employee_file(const std::string& name) {
  return {{"name", name},      {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
          {"baseRate", 30000}, {"phone", "0555"},                 {"address", "Rue 1"},
          {"expectedArrival", "08:30"}};
}

// "staff": one employee on file ("employee"), the cashier allowed to clock.
[[maybe_unused]] const bool staff_fixture = register_fault_fixture("staff", "till", [](FaultTill& t) {
  t.exec("UPDATE users SET permissions = '{\"canManageAttendance\":true}' WHERE role = 'cashier'");
  t.cashier_token = t.ok("auth_login", {{"passkey", "9473"}})["token"];
  t.made["employee"] =
      t.ok("employee_save", {{"employee", employee_file("Ana")}, {"authToken", t.manager_token}})["id"];
});

// "staff-in": the same employee clocked in this morning ("entry").
[[maybe_unused]] const bool clocked_in = register_fault_fixture("staff-in", "staff", [](FaultTill& t) {
  t.made["entry"] = t.ok("attendance_clock_in", {{"employeeId", t.made["employee"]}, {"note", ""},
                                                 {"authToken", t.cashier_token}})["id"];
});

// "staff-linked": an employee with a sign-in account of passkey 1357.
[[maybe_unused]] const bool linked = register_fault_fixture("staff-linked", "staff", [](FaultTill& t) {
  t.ok("staff_create_linked", {{"user", {{"name", "Lou"}, {"role", "cashier"}, {"passkey", "1357"}}},
                               {"employee", employee_file("Lou")},
                               {"authToken", t.manager_token}});
});

// "staff-remark": a remark on the employee ("remark").
[[maybe_unused]] const bool remarked = register_fault_fixture("staff-remark", "staff", [](FaultTill& t) {
  t.made["remark"] = t.ok("staff_remark_add", {{"employeeId", t.made["employee"]}, {"day", "2025-02-27"},
                                               {"body", "En retard"}, {"authToken", t.manager_token}})["id"];
});

// "staff-ended": the employee's last day has passed while the file is still
// active, as after a contract ended over a weekend.
[[maybe_unused]] const bool ended = register_fault_fixture("staff-ended", "staff", [](FaultTill& t) {
  t.exec("UPDATE employees SET employment_end = '2025-02-20' WHERE id = '" + t.made["employee"] + "'");
});

[[maybe_unused]] const bool registered = register_fault_area({
    "staff",
    {
        {"employee_save", "staff",
         [](FaultTill& t) -> json { return {{"employee", employee_file("Bob")}, {"authToken", t.manager_token}}; }},
        {"employee_save", "staff",
         [](FaultTill& t) -> json {
           json e = employee_file("Ana B.");
           e["id"] = t.made["employee"];
           return {{"employee", e}, {"authToken", t.manager_token}};
         },
         "an existing file"},
        {"staff_create_linked", "staff",
         [](FaultTill& t) -> json {
           return {{"user", {{"name", "Rim"}, {"role", "cashier"}, {"passkey", "2468"}}},
                   {"employee", employee_file("Rim")},
                   {"authToken", t.manager_token}};
         }},
        {"employment_end_set", "staff",
         [](FaultTill& t) -> json {
           return {{"employeeId", t.made["employee"]}, {"lastDay", "2025-02-28"}, {"authToken", t.manager_token}};
         }},
        {"attendance_clock_in", "staff",
         [](FaultTill& t) -> json {
           return {{"employeeId", t.made["employee"]}, {"note", "ouverture"}, {"authToken", t.cashier_token}};
         }},
        {"attendance_clock_out", "staff-in",
         [](FaultTill& t) -> json { return {{"employeeId", t.made["employee"]}, {"authToken", t.cashier_token}}; }},
        {"attendance_add_past", "staff",
         [](FaultTill& t) -> json {
           return {{"employeeId", t.made["employee"]}, {"clockIn", "2025-02-27T08:40:00.000Z"},
                   {"clockOut", "2025-02-27T16:00:00.000Z"}, {"reason", "Badge oublié"}, {"note", ""},
                   {"authToken", t.cashier_token}};
         }},
        {"attendance_correct", "staff-in",
         [](FaultTill& t) -> json {
           return {{"id", t.made["entry"]}, {"clockIn", "2025-02-28T08:00:00.000Z"},
                   {"clockOut", "2025-02-28T17:00:00.000Z"}, {"reason", "Oubli de sortie"},
                   {"authToken", t.manager_token}};
         }},
        {"attendance_self_clock", "staff-linked",
         [](FaultTill&) -> json { return {{"passkey", "1357"}, {"action", "in"}}; }},
        {"employee_absence_save", "staff",
         [](FaultTill& t) -> json {
           return {{"absence", {{"id", ""}, {"employeeId", t.made["employee"]}, {"absenceDate", "2025-02-10"},
                                {"kind", "absence"}, {"paid", false}, {"deduction", 500}, {"note", ""},
                                {"status", "approved"}}},
                   {"authToken", t.manager_token}};
         }},
        {"staff_remark_add", "staff",
         [](FaultTill& t) -> json {
           return {{"employeeId", t.made["employee"]}, {"day", "2025-02-27"}, {"body", "Très bon accueil"},
                   {"authToken", t.manager_token}};
         }},
        {"staff_remark_delete", "staff-remark",
         [](FaultTill& t) -> json { return {{"id", t.made["remark"]}, {"authToken", t.manager_token}}; }},
        // The board first ends the files whose last day has passed.
        {"team_overview", "staff-ended",
         [](FaultTill& t) -> json { return {{"authToken", t.cashier_token}}; }},
    },
    {"attendance_list", "attendance_self_clock_available", "employee_absences_list", "employees_list",
     "person_month"},
    {},
});

}  // namespace
}  // namespace kr::test
