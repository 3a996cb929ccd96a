#pragma once
// The command line that brings a saved data folder of the older application
// back as this program's data, before any window exists:
//
//   kavrelo --inspect-legacy-backup FOLDER   verify it on a staging copy,
//                                            print the summary, delete the copy
//   kavrelo --recover-legacy-backup FOLDER   verify it the same way, then put
//                                            the verified copy in place of the
//                                            data folder, the former data moved
//                                            aside
//
// FOLDER is the saved "com.brackenfold.pos" folder, or the folder that holds
// it as "legacy-com.brackenfold.pos". The run prints one message on the
// standard output ("Full backup verified: ..." or "Recovery stopped: ...")
// and ends the process with 0 or 1.
//
// The folders live in the local data root (the data folder's parent,
// $XDG_DATA_HOME): "KR-recovery-staging-<token>" for each run's copy (kept
// after a failure, for a look at what failed), "Kavrelo Recovery Backups/
// before-full-recovery-<token>" for the data a recovery replaced. Links are
// refused wherever data is read or replaced. A recovery holds the data
// folder's single-instance lock from its first check to its end, so no
// window of the program can run on the folder it replaces.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/legacy/recovery_verification.h"

namespace kr::app::legacy {

inline constexpr const char* kRecoverFlag = "--recover-legacy-backup";
inline constexpr const char* kInspectFlag = "--inspect-legacy-backup";
inline constexpr const char* kRecoveryReportName = "KR-legacy-recovery.json";
inline constexpr const char* kRecoveryBackupsFolder = "Kavrelo Recovery Backups";

// What the run asks of the system, replaceable by tests.
struct RecoveryHooks {
  // Renames a whole folder, never over an existing one; 0 or an errno.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename_folder;
  // Runs once the copy is verified, before this PC's files join it and the
  // folders are swapped (a window starting meanwhile, in tests).
  std::function<void()> after_verification;
};

// Whether the six required files are regular files in `folder`.
bool is_full_legacy_folder(const std::filesystem::path& folder);

// The report: two-space indentation, one key per line, no line feed after
// the closing brace. Fails with "path contains invalid UTF-8 characters"
// for a previous folder whose path is not UTF-8.
std::string write_legacy_recovery_summary(const LegacyRecoverySummary& summary);

// Puts `staging` in place of `active`, moving an existing `active` to
// `previous` first and back when the last step fails. Refusals: "Cannot
// preserve the current data. Close Kavrelo and try again: <system text>",
// "Recovery could not activate. The previous data was kept: <system text>",
// "Recovery could not activate (<text>); rollback failed (<text>). Your
// previous data is preserved at <previous>".
void activate_recovered_data(const std::filesystem::path& staging, const std::filesystem::path& active,
                             const std::filesystem::path& previous, const RecoveryHooks& hooks = {});

// The exit code when the first argument is one of the two flags (the run
// was handled), nothing otherwise: the program then starts as usual.
std::optional<int> legacy_recovery_cli(const std::vector<std::string>& args, const RecoveryHooks& hooks = {});

}  // namespace kr::app::legacy
