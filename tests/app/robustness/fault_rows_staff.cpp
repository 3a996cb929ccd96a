// Fault rows of the staff commands: employee files, attendance, absences,
// remarks, end of contract and the team views.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "staff",
    {},
    {"attendance_list", "attendance_self_clock_available", "employee_absences_list", "employees_list",
     "person_month"},
    // Each writes in one staff transaction; their fault rows are still to come.
    {"attendance_add_past", "attendance_clock_in", "attendance_clock_out", "attendance_correct",
     "attendance_self_clock", "employee_absence_save", "employee_save", "employment_end_set", "staff_create_linked",
     "staff_remark_add", "staff_remark_delete", "team_overview"},
});

}  // namespace
}  // namespace kr::test
