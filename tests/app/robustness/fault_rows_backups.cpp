// Fault rows of the backup policy, runs and restore.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "backups",
    {
        {"backup_policy_get", "till", [](FaultTill& t) { return nlohmann::json{{"authToken", t.manager_token}}; }},
    },
    {
     "backup_archive_open",  // writes only the image file
     "db_backup_export",     // writes only the copy
     "db_backup_inspect",
     "db_backup_restore",    // replaces the whole file; its rollback has tests of its own
    },
    // Not whole under the walk yet: the save writes the policy, then draws the
    // recovery code in a second write, so a failure between answers an error
    // with the policy kept; a failed run records its failure (status and
    // notification) by design, which the walk reads as a half-written change.
    {"backup_policy_save", "backup_run_now"},
});

}  // namespace
}  // namespace kr::test
