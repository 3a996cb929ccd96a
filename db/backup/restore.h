#pragma once
// Replacing the live SQLite database's content with a backup file.
//
// Everything that can refuse a backup runs on a private prepared copy first
// (schema brought up to date, main register moved to this PC, open-day and
// integrity checks, this PC's signing secret kept, the live page size). Only
// then, under one hold of the database lock, a safety copy of the live
// database is taken and the prepared copy goes in with a single online-backup
// pass that commits whole: a crash at any point leaves the database wholly
// old or wholly restored.
#include <filesystem>
#include <optional>
#include <string>

#include "db/frame/db_state.h"

namespace kr::db::backup {

struct RestoreRequest {
  std::filesystem::path backup;
  std::optional<std::string> machine_id;  // set: move the main register here
  bool take_over_open_day = false;
  // This PC's usable signing secret (its stored value_json), written into
  // the restored data when the backup's own is missing or unusable here.
  std::optional<std::string> kept_instance_secret;
  std::filesystem::path work_dir;  // private (0700) folder for the prepared copy
};

// Seams for tests: a failure injected after the named step.
struct RestoreFaults {
  std::string fail_after;  // "prepare", "copyIn" or "" for none
  bool fail_rollback = false;
};

// Returns the safety copy's path. Failure texts: "The selected backup file
// does not exist", the inspection's texts, "In-app restore is available only
// while SQLite is active", "Choose a backup file different from the active
// database", "Restore refused and the previous database was restored
// automatically: " + E, "Restore failed (E) and the automatic rollback also
// failed (R). Safety copy: " + path.
std::filesystem::path restore_database_file(DbState& db, const RestoreRequest& request,
                                            const RestoreFaults& faults = {});

// Whether a stored "auth.instance-secret" value opens on this PC.
bool instance_secret_usable(std::string_view value_json);

}  // namespace kr::db::backup
