#pragma once
// The thread "kr-backup-scheduler": every tick (60 s, or KR_BACKUP_TICK_SECONDS
// for tests) it checks the policy and makes the automatic backup when due.
#include <chrono>
#include <filesystem>

#include "db/backup/backup_run.h"
#include "db/frame/db_state.h"

namespace kr::app {

// A positive whole number of seconds from KR_BACKUP_TICK_SECONDS, else 60.
std::chrono::seconds backup_tick();

// Starts the detached thread. The handle lives as long as the process.
// Throws std::system_error when the thread cannot start.
void spawn_backup_scheduler(db::DbState& db, std::filesystem::path work_dir);

// One check of the thread, with this program's work folders.
void backup_scheduler_check(db::DbState& db, db::backup::BackupRetryState& retry);

}  // namespace kr::app
