// Fault rows of the printers and the report export.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "devices",
    {},
    {
     "list_system_printers",
     "list_usb_printers",
     "print_jobs_list",
     "print_raw",  // sends the bytes, keeps no record
     "report_pdf_export",  // writes the chosen file, not the database
    },
    {
     "print_job_retry",
     "print_job_submit",
    },
});

}  // namespace
}  // namespace kr::test
