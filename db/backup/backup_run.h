#pragma once
// One backup run, shared by the scheduler thread and the manual command: the
// process-wide run lock (tried, never waited for; on PostgreSQL also an
// advisory lock so that two tills of one shop never dump at once), the
// archive, retention, the stored status and the failure notification.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "db/backup/backup_policy.h"
#include "db/frame/db_state.h"

namespace kr::db::backup {

inline constexpr std::string_view kBackupBusy = "Une sauvegarde est deja en cours";
inline constexpr std::int64_t kBackupAdvisoryLock = 4812007050;
inline constexpr std::string_view kBackupFolderNotFull =
    "Le dossier de sauvegarde doit être un chemin complet (par exemple C:\\Sauvegardes ou /home/boutique/sauvegardes)";

struct BackupRunOptions {
  std::filesystem::path work_dir;  // private folder for plain images
  bool notify_failure = true;
  // The program's other folders that it empties on its own (the staging of
  // opened archives): never a backup folder.
  std::vector<std::filesystem::path> other_work_dirs = {};
};

BackupStatus backup_run(DbState& db, const BackupPolicy& policy, const BackupRunOptions& options);

// Keeps the `keep` newest "KR-auto-*.krbk" of the folder (at least one) and
// removes the ".krbk.tmp" left by interrupted runs. The archive `made` (the
// one a run just wrote) counts as the newest whatever its name.
void prune_backup_folder(const std::filesystem::path& folder, std::uint64_t keep,
                         const std::filesystem::path& made = {});

// Whether the scheduler's check finds a run due.
bool backup_is_due(const BackupPolicy& policy, const std::optional<BackupStatus>& status,
                   std::chrono::system_clock::time_point now);

// The scheduler's memory of a failure streak: the back-off before the next
// automatic attempt and whether the streak was already notified.
struct BackupRetryState {
  int failures = 0;
  std::chrono::steady_clock::time_point next_attempt{};
  bool notified = false;
};
// One scheduler check: loads the policy and status, runs when due and the
// back-off allows, and updates the streak.
void backup_scheduler_tick(DbState& db, const std::filesystem::path& work_dir, BackupRetryState& retry,
                           std::chrono::steady_clock::time_point now_steady,
                           const std::vector<std::filesystem::path>& other_work_dirs = {});

}  // namespace kr::db::backup
