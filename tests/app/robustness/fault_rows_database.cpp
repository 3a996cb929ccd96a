// Fault rows of the database settings and the wipe.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "database",
    {},
    {
     "db_get_management",
     "db_status",
     "db_test_configuration",
     "db_save_configuration",  // writes the configuration file, not the database
    },
    {
     "db_wipe",
    },
});

}  // namespace
}  // namespace kr::test
