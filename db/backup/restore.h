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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::db::backup {

struct RestoreRequest {
  std::filesystem::path backup;
  std::optional<std::string> machine_id;  // set: move the main register here
  // The caller confirmed the take-over: of the day the backup left open when
  // moving it here, and of this PC's own open day, whose later writes then
  // live only in the safety copy.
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

// The refusal when this PC's own day is open (a shift open or a session
// active) and the caller did not confirm the take-over.
inline constexpr std::string_view kOpenDayHere = "openDayOnThisPc";

struct RestoreOutcome {
  std::filesystem::path safety;  // the safety copy of the replaced data
  // Sales of the replaced data that the restored books do not hold (kept in
  // the safety copy).
  std::int64_t sales_not_restored = 0;
};

// Returns the safety copy's path. Failure texts: kOpenDayHere (unless
// `take_over_open_day`; checked before the copy is prepared and again under
// the lock), "The selected backup file
// does not exist", the inspection's texts, "In-app restore is available only
// while SQLite is active", "Choose a backup file different from the active
// database", "Restore refused and the previous database was restored
// automatically: " + E, "Restore failed (E) and the automatic rollback also
// failed (R). Safety copy: " + path.
std::filesystem::path restore_database_file(DbState& db, const RestoreRequest& request,
                                            const RestoreFaults& faults = {});
// The same, with the count of sales the restored books leave out.
RestoreOutcome restore_database(DbState& db, const RestoreRequest& request, const RestoreFaults& faults = {});

// Whether a stored "auth.instance-secret" value opens on this PC.
bool instance_secret_usable(std::string_view value_json);

}  // namespace kr::db::backup
