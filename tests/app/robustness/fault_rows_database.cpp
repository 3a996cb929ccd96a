// Fault rows of the database settings and the wipe.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "database",
    {
        // A day's sale and the drawer's movements, all wiped at once or not at all.
        {"db_wipe", "sale", [](FaultTill& t) -> nlohmann::json { return {{"authToken", t.manager_token}}; }, "", {},
         {}, 25},
    },
    {
     "db_get_management",
     "db_status",
     "db_test_configuration",
     "db_save_configuration",  // writes the configuration file, not the database
    },
    {},
});

}  // namespace
}  // namespace kr::test
