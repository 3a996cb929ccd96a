// A process killed (SIGKILL) in the middle of a restore or of a backup run:
// the database is wholly old or wholly restored, and every archive that bears
// its final name opens and passes its check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "db/backup/backup_archive.h"
#include "db/backup/backup_run.h"
#include "db/backup/recovery_code.h"
#include "db/backup/restore.h"
#include "db/backup/sqlite_copy.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "tests/support/temp_dir.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<DbState> open_state(const fs::path& file) {
  DatabaseTarget target = SqliteTarget{file};
  return std::make_unique<DbState>(ResolvedDbConfig{{}, target}, open_database(target));
}

void put(DbState& db, const std::string& key, const std::string& value) {
  db.run([&](Connection& c) {
    c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, 'x') "
              "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json",
              {key, value});
  });
}

// Runs `body` in a child process and kills it after `delay`.
void run_and_kill(const std::function<void()>& body, std::chrono::milliseconds delay) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(BackupCrash, KilledRestoreLeavesTheOldOrTheRestoredDatabase) {
  test::TempDir dir;
  const fs::path live = dir / "pos.sqlite";
  {
    auto db = open_state(live);
    put(*db, "kr-state", "\"backup\"");
    db->run([](Connection& c) {
      c.batch("CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO bulk SELECT randomblob(4000) FROM n");
    });
    snapshot_sqlite_database(*db, dir / "backup.sqlite");
    db->run([](Connection& c) { c.batch("DROP TABLE bulk"); });
    put(*db, "kr-state", "\"live\"");
  }
  std::mt19937 rng(7);
  int old_seen = 0, restored_seen = 0;
  for (int round = 0; round < 12; ++round) {
    {
      // Back to the live content before each round.
      auto db = open_state(live);
      if (db->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-state' AND value_json='\"backup\"'"); })) {
        db->run([](Connection& c) { c.batch("DROP TABLE IF EXISTS bulk"); });
        put(*db, "kr-state", "\"live\"");
      }
    }
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(rng));
    run_and_kill(
        [&] {
          auto db = open_state(live);
          restore_database_file(*db, {dir / "backup.sqlite", std::nullopt, false, std::nullopt, dir / "work"});
        },
        delay);
    auto c = SqliteConnection::open(live);
    EXPECT_EQ(c->one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); }), "ok") << delay.count();
    const std::string state =
        c->one("SELECT value_json FROM app_settings WHERE key='kr-state'", {}, [](const Row& r) { return r.text(0); });
    const bool has_bulk = c->exists("SELECT 1 FROM sqlite_master WHERE name='bulk'");
    if (state == "\"live\"") {
      ++old_seen;
      EXPECT_FALSE(has_bulk);
    } else {
      ++restored_seen;
      EXPECT_EQ(state, "\"backup\"");
      ASSERT_TRUE(has_bulk);
      EXPECT_EQ(c->one("SELECT COUNT(*) FROM bulk", {}, [](const Row& r) { return r.i64(0); }), 3000);
    }
  }
  EXPECT_EQ(old_seen + restored_seen, 12);
}

TEST(BackupCrash, KilledRunLeavesOnlyArchivesThatPassTheirDrill) {
  test::TempDir dir;
  const fs::path live = dir / "pos.sqlite";
  {
    auto db = open_state(live);
    ensure_backup_recovery_code(*db);
    // About 50 MB.
    db->run([](Connection& c) {
      c.batch("CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
              "INSERT INTO bulk SELECT randomblob(1048576) FROM n");
    });
  }
  const BackupPolicy policy{true, (dir / "backups").string(), 24, 100};
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(rng));
    run_and_kill(
        [&] {
          auto db = open_state(live);
          backup_run(*db, policy, {dir / "work", false});
        },
        delay);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // one archive name per second
  }
  auto db = open_state(live);
  const std::vector<std::optional<std::string>> code{load_backup_recovery_code(*db)};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "backups", ec)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".krbk")) continue;
    auto opened = open_backup_file(e.path(), dir / "check.sqlite", code, std::nullopt);
    ASSERT_EQ(opened.outcome, ArchiveOutcome::Image) << name;
    EXPECT_NO_THROW(backup_drill_check_sqlite(dir / "check.sqlite")) << name;
    fs::remove(dir / "check.sqlite");
  }
  // The next run clears what the killed ones left.
  const BackupStatus s = backup_run(*db, policy, {dir / "work", false});
  ASSERT_FALSE(s.error) << *s.error;
  for (const auto& e : fs::directory_iterator(dir / "backups"))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  for (const auto& e : fs::directory_iterator(dir / "work")) ADD_FAILURE() << "left in the work folder: " << e.path();
}

}  // namespace
}  // namespace kr::db::backup
