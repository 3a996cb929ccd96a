// Fault rows of the backup policy, runs and restore.
#include "tests/app/robustness/fault_rows.h"

#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

const std::filesystem::path& backup_folder() {
  static TempDir dir;
  return dir.path();
}

nlohmann::json policy_args(FaultTill& t) {
  return {{"policy", {{"enabled", true}, {"directory", backup_folder().string()}}}, {"authToken", t.manager_token}};
}

[[maybe_unused]] const bool registered = register_fault_area({
    "backups",
    {
        {"backup_policy_get", "till", [](FaultTill& t) { return nlohmann::json{{"authToken", t.manager_token}}; }},
        {"backup_policy_save", "till", &policy_args},
        {"backup_run_now", "till",
         [](FaultTill& t) {
           t.ok("backup_policy_save", policy_args(t));
           return nlohmann::json{{"authToken", t.manager_token}};
         }},
    },
    {
     "backup_archive_open",  // writes only the image file
     "db_backup_export",     // writes only the copy
     "db_backup_inspect",
     "db_backup_restore",    // replaces the whole file; its rollback has tests of its own
    },
});

}  // namespace
}  // namespace kr::test
