// Fault rows of the backup policy, runs and restore.
#include <unistd.h>

#include <filesystem>

#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

// One folder for the whole walk: its path is part of the stored policy,
// which every fixture of a row must hold alike.
std::string backup_folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / ("kr-fault-backups-" + std::to_string(::getpid()));
    // The policy takes only an existing folder.
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

nlohmann::json policy_args(FaultTill& t) {
  return {{"policy", {{"enabled", true}, {"directory", backup_folder()}, {"intervalHours", 24}, {"retentionCount", 3}}},
          {"authToken", t.manager_token}};
}

[[maybe_unused]] const bool backups = register_fault_fixture("backups", "till", [](FaultTill& t) {
  t.ok("backup_policy_save", policy_args(t));
});

// A failed run records its failure (the status, a notification) by design:
// what it left must read as a failure, and the next run must succeed.
void run_failed(FaultTill& t, const CallResult& r) {
  EXPECT_FALSE(r.body.empty());
  const std::string status = t.text("SELECT value_json FROM app_settings WHERE key = 'kr-automated-backup-status'");
  EXPECT_EQ(status.find("\"restoreDrillPassed\":true"), std::string::npos) << status;
  const auto again = t.call("backup_run_now", {{"authToken", t.manager_token}});
  ASSERT_TRUE(again.ok) << again.body;
  const auto reply = again.json();
  EXPECT_EQ(reply["status"]["error"], nullptr);
  EXPECT_EQ(reply["status"]["running"], false);
  const std::string stored = t.text("SELECT value_json FROM app_settings WHERE key = 'kr-automated-backup-status'");
  EXPECT_NE(stored.find("\"error\":null"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"running\":false"), std::string::npos) << stored;
}

// An older front end's history: each sale is written on its own, so a
// failure may keep the first; sent again, the rest goes in once.
nlohmann::json legacy_history(FaultTill& t) {
  const auto sale = [](const char* id) {
    return nlohmann::json{{"id", id},          {"timestamp", "2024-05-01T10:00:00.000Z"}, {"items", nlohmann::json::array()},
                          {"subtotal", 2},     {"discount", 0},   {"total", 2},         {"paymentMethod", "cash"},
                          {"clientNumber", 1}, {"cashierName", "Amel"}, {"cashierId", "u1"}};
  };
  return {{"sales", {sale("legacy-a"), sale("legacy-b")}}, {"authToken", t.manager_token}};
}

void history_sent_again(FaultTill& t, const CallResult& r) {
  EXPECT_FALSE(r.body.empty());
  const auto again = t.call("sales_import_legacy_history", legacy_history(t));
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(t.text("SELECT CAST(COUNT(*) AS TEXT) FROM sales WHERE id IN ('legacy-a', 'legacy-b')"), "2");
  EXPECT_EQ(t.text("SELECT CAST(COUNT(*) AS TEXT) FROM schema_migrations WHERE id = 'legacy-localstorage-sales-v1'"), "1");
}

[[maybe_unused]] const bool registered = register_fault_area({
    "backups",
    {
        {"backup_policy_get", "till", [](FaultTill& t) { return nlohmann::json{{"authToken", t.manager_token}}; }},
        {"backup_policy_save", "till", policy_args, "enable"},
        {"backup_policy_save", "backups",
         [](FaultTill& t) {
           auto args = policy_args(t);
           args["policy"]["enabled"] = false;
           return args;
         },
         "disable"},
        {"backup_run_now", "backups", [](FaultTill& t) { return nlohmann::json{{"authToken", t.manager_token}}; }, "",
         {}, run_failed},
        {"sales_import_legacy_history", "till", legacy_history, "", {}, history_sent_again},
    },
    {
     "backup_archive_open",  // writes only the image file
     "db_backup_export",     // writes only the copy
     "db_backup_inspect",
     "db_backup_restore",    // replaces the whole file; its rollback has tests of its own
    },
    {},
});

}  // namespace
}  // namespace kr::test
