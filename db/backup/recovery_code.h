#pragma once
// The shop's backup recovery code, one per database, in the settings row
// "kr-backup-recovery-code". On SQLite the row holds the code sealed for this
// PC; on PostgreSQL every till must find the same code, so it holds the code
// itself (the settings commands and the LAN deny-list withhold that row).
//
// The code is a secret: it is returned only to a manager's backup overview and
// never written to a log, a status, a notification or an archive.
#include <optional>
#include <string>

#include "db/backup/backup_policy.h"
#include "db/frame/db_state.h"

namespace kr::db::backup {

inline constexpr std::string_view kRecoveryCodeKey = "kr-backup-recovery-code";

// The stored code, or nothing when there is none or it cannot be read (a
// value sealed on another PC, a damaged value). A code stored plainly on
// SQLite is sealed in place.
std::optional<std::string> load_backup_recovery_code(DbState& db);
// The stored code, made and stored first when none can be read. Two callers
// racing agree on one code: the new one is written only over the exact value
// that was found (or where there was no row), then read back.
std::string ensure_backup_recovery_code(DbState& db);
// Saves the policy and, when it is enabled, makes sure the code its archives
// will use is stored (drawn, or sealed in place), in one transaction that
// also reads back the display code and the last status for the reply: a
// failure at any point leaves both rows as they were.
struct SavedBackupPolicy {
  std::optional<std::string> display_code;
  BackupStatus status;
};
SavedBackupPolicy save_backup_policy_with_code(DbState& db, const BackupPolicy& policy);

// On PostgreSQL, a code sealed for this PC (a till's own row that came into
// the shop with its data) written as the code itself, only over the value
// read: sealed, it opens on this PC alone, and every other till would take it
// for no code and make another. Nothing on SQLite, or when the row is not
// such a value.
void unseal_shop_recovery_code(Connection& c);

// The display form (six groups of four), made first when `create`.
std::optional<std::string> format_backup_recovery_code(DbState& db, bool create);

}  // namespace kr::db::backup
