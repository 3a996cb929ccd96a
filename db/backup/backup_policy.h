#pragma once
// The automatic-backup policy and the outcome of the last run, two rows of
// app_settings read and written whole.
#include <cstdint>
#include <optional>
#include <string>

#include "db/frame/db_state.h"

namespace kr::db::backup {

inline constexpr std::string_view kPolicyKey = "kr-automated-backup-policy";
inline constexpr std::string_view kStatusKey = "kr-automated-backup-status";

struct BackupPolicy {
  bool enabled = false;
  std::string directory;
  std::uint64_t intervalHours = 24;
  std::uint64_t retentionCount = 14;
  bool operator==(const BackupPolicy&) const = default;
};

struct BackupStatus {
  bool running = false;
  std::optional<std::string> lastAttemptAt;
  std::optional<std::string> lastSuccessAt;
  std::optional<std::string> lastPath;
  std::optional<std::string> sha256;
  bool encrypted = false;
  bool restoreDrillPassed = false;
  std::optional<std::int64_t> rpoSeconds;
  std::optional<double> rtoSeconds;
  std::optional<std::string> error;
};

std::string backup_policy_json(const BackupPolicy& p);
std::string backup_status_json(const BackupStatus& s);
// Strict readers: object or array form; throw kr::Error with the reader's
// message for an unreadable value.
BackupPolicy parse_backup_policy(std::string_view json);
BackupStatus parse_backup_status(std::string_view json);

BackupPolicy load_backup_policy(DbState& db);
BackupStatus load_backup_status(DbState& db);
void save_backup_status(DbState& db, const BackupStatus& s);
void save_backup_policy(DbState& db, const BackupPolicy& p);

}  // namespace kr::db::backup
