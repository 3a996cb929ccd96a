/*
 * Runs the automatic backup check on a detached thread that sleeps, checks and repeats for the
 * life of the process. The same check can be made once from outside, with the caller keeping the
 * retry state.
 */
#include "app/backup/backup_scheduler.h"

#include <pthread.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/backup/backup_commands.h"
#include "db/backup/backup_run.h"

namespace kr::app {

std::chrono::seconds backup_tick() {
  const char* v = std::getenv("KR_BACKUP_TICK_SECONDS");
  if (v && *v) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The text must be a whole number from 1 to 86400 (one day): "30s" stops at the "s" and gives
    // 60.
    if (*end == '\0' && n > 0 && n <= 86400) return std::chrono::seconds(n);
  }
  return std::chrono::seconds(60);
}

void backup_scheduler_check(db::DbState& db, db::backup::BackupRetryState& retry) {
  db::backup::backup_scheduler_tick(db, backup_work_dir(), retry, std::chrono::steady_clock::now(),
                                    {restore_staging_dir()});
}

void spawn_backup_scheduler(db::DbState& db, std::filesystem::path work_dir) {
  std::thread([&db, work_dir = std::move(work_dir)] {
    // The kernel keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), std::string("kr-backup-scheduler").substr(0, 15).c_str());
    // Declared outside the loop so that each check sees what earlier ones recorded.
    db::backup::BackupRetryState retry;
    for (;;) {
      // The sleep comes first, so the first check runs one tick after the start.
      std::this_thread::sleep_for(backup_tick());
      try {
        db::backup::backup_scheduler_tick(db, work_dir, retry, std::chrono::steady_clock::now(), {restore_staging_dir()});
      } catch (const std::exception&) {
        // A check that could not run is tried again at the next tick.
      }
    }
  }).detach();
}

}  // namespace kr::app
