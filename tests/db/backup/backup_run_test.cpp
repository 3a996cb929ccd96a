// Backup runs on both dialects: the archive, its drill, retention, the stored
// status and the failure notification.
#include "db/backup/backup_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "db/backup/backup_archive.h"
#include "db/backup/backup_create.h"
#include "db/backup/recovery_code.h"
#include "db/backup/sqlite_copy.h"
#include "db/settings/app_settings.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class BackupRun : public test::OpenDbTest {
 protected:
  void SetUp() override {
    OpenDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_->execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('kr-test-marker', '\"kept\"', 'x')");
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target()}, std::move(conn_));
  }
  BackupPolicy policy(std::uint64_t keep = 14) { return {true, " " + (dir_ / "backups").string() + " ", 24, keep}; }
  BackupRunOptions options() { return {dir_ / "work", true}; }
  std::int64_t notifications() {
    return db_->run([](Connection& c) {
      return c.one("SELECT COUNT(*) FROM app_notifications WHERE source_kind = 'backup'", {},
                   [](const Row& r) { return r.i64(0); });
    });
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(BackupRun, RunMakesADrilledArchiveThatOpensWithTheStoredCode) {
  const BackupStatus s = backup_run(*db_, policy(), options());
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.encrypted && s.restoreDrillPassed);
  EXPECT_EQ(s.rpoSeconds, 0);
  ASSERT_TRUE(s.lastPath);
  const fs::path archive = *s.lastPath;
  const std::string kind = sqlite() ? "sqlite" : "postgres";
  EXPECT_TRUE(archive.filename().string().starts_with("KR-auto-"));
  EXPECT_TRUE(archive.filename().string().ends_with("-" + kind + ".krbk"));
  EXPECT_EQ(names_in(dir_ / "backups"), std::vector<std::string>{archive.filename().string()});
  EXPECT_EQ(s.sha256->size(), 64u);

  // Plain images never reach the backup folder and the work folder is private.
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "work").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(names_in(dir_ / "work"), std::vector<std::string>{});

  // The code is nowhere but in its settings row.
  const std::string code = *load_backup_recovery_code(*db_);
  const std::string bytes = read_file(archive);
  EXPECT_EQ(bytes.find(code), std::string::npos);
  const std::string stored_status = app_setting_read(*db_, kStatusKey).value_or("");
  EXPECT_EQ(stored_status.find(code), std::string::npos);
  EXPECT_EQ(parse_backup_status(stored_status).lastPath, s.lastPath);

  std::vector<std::optional<std::string>> candidates{display_backup_recovery_code(code)};
  candidates[0] = parse_backup_recovery_code(*candidates[0]);
  auto opened = open_backup_file(archive, dir_ / "image", candidates, std::nullopt);
  ASSERT_EQ(opened.outcome, ArchiveOutcome::Image);
  EXPECT_EQ(opened.kind, kind);
  if (sqlite()) {
    auto summary = sqlite_file_summary(dir_ / "image");
    EXPECT_GT(summary.tableCount, 20);
    auto copy = open_sqlite_read_only(dir_ / "image");
    EXPECT_EQ(copy->one("SELECT value_json FROM app_settings WHERE key = 'kr-test-marker'", {},
                        [](const Row& r) { return r.text(0); }),
              "\"kept\"");
  }
  EXPECT_EQ(notifications(), 0);
  if (!sqlite()) {
    // The drill's scratch database is gone.
    const std::string mine = "kr_restore_drill_" + std::to_string(::getpid()) + "_%";
    EXPECT_EQ(db_->run([&](Connection& c) {
      return c.one("SELECT COUNT(*) FROM pg_database WHERE datname LIKE $1", {mine},
                   [](const Row& r) { return r.i64(0); });
    }), 0);
  }
}

// A link planted at the partial archive's name (by anyone else who writes
// to the folder) is taken away, never written through: the file it points
// at stays as it was and the archive is a file of the folder.
TEST_P(BackupRun, ALinkAtThePartialArchivesNameIsNotFollowed) {
  const auto started = std::chrono::system_clock::now();
  const fs::path folder = dir_ / "backups";
  fs::create_directories(folder);
  const fs::path victim = dir_ / "elsewhere.txt";
  std::ofstream(victim) << "not an archive";
  const std::string kind = sqlite() ? "sqlite" : "postgres";
  const fs::path archive = folder / ("KR-auto-" + backup_file_stamp(started) + "-" + kind + ".krbk");
  fs::create_symlink(victim, fs::path(archive.string() + ".tmp"));
  const auto created = create_backup_archive(*db_, std::nullopt, folder, started, dir_ / "work");
  EXPECT_EQ(created.path, archive);
  EXPECT_TRUE(read_file(victim) == "not an archive") << "the linked file was written through";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(archive)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(archive.string() + ".tmp"))));
}

TEST_P(BackupRun, FailedRunKeepsTheLastSuccessAndNotifies) {
  const BackupStatus ok = backup_run(*db_, policy(), options());
  ASSERT_FALSE(ok.error) << *ok.error;
  // A file where the folder should be.
  std::ofstream(dir_ / "blocked") << "x";
  BackupPolicy bad = policy();
  bad.directory = (dir_ / "blocked" / "sub").string();
  const BackupStatus failed = backup_run(*db_, bad, options());
  ASSERT_TRUE(failed.error);
  EXPECT_FALSE(failed.running);
  EXPECT_EQ(failed.lastSuccessAt, ok.lastSuccessAt);
  EXPECT_EQ(failed.lastPath, ok.lastPath);
  EXPECT_EQ(load_backup_status(*db_).error, failed.error);
  EXPECT_EQ(notifications(), 1);
  backup_run(*db_, bad, {dir_ / "work", false});
  EXPECT_EQ(notifications(), 1);
}

TEST_P(BackupRun, ShopWideLockMakesASecondRunBusy) {
  if (sqlite()) GTEST_SKIP() << "the shop-wide lock is PostgreSQL's";
  auto other = connect();
  ASSERT_TRUE(other->one("SELECT pg_try_advisory_lock($1)", {kBackupAdvisoryLock}, [](const Row& r) { return r.boolean(0); }));
  const BackupStatus s = backup_run(*db_, policy(), options());
  EXPECT_EQ(s.error, std::string(kBackupBusy));
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
  EXPECT_EQ(notifications(), 0);
  EXPECT_EQ(app_setting_read(*db_, kStatusKey), std::nullopt);
}

TEST_P(BackupRun, SchedulerBacksOffAndNotifiesOncePerFailureStreak) {
  using namespace std::chrono;
  std::ofstream(dir_ / "blocked") << "x";
  BackupPolicy bad = policy();
  bad.directory = (dir_ / "blocked" / "sub").string();
  save_backup_policy(*db_, bad);
  BackupRetryState retry;
  const auto t0 = steady_clock::now();
  backup_scheduler_tick(*db_, dir_ / "work", retry, t0);
  EXPECT_EQ(retry.failures, 1);
  EXPECT_EQ(notifications(), 1);
  backup_scheduler_tick(*db_, dir_ / "work", retry, t0 + minutes(1));  // still waiting
  EXPECT_EQ(retry.failures, 1);
  backup_scheduler_tick(*db_, dir_ / "work", retry, t0 + minutes(3));
  EXPECT_EQ(retry.failures, 2);
  EXPECT_EQ(notifications(), 1);
  EXPECT_GE(retry.next_attempt, t0 + minutes(3) + minutes(4));

  save_backup_policy(*db_, policy());
  backup_scheduler_tick(*db_, dir_ / "work", retry, t0 + minutes(10));
  EXPECT_EQ(retry.failures, 0);
  EXPECT_FALSE(load_backup_status(*db_).error);
  // Done for this interval: the next check makes nothing.
  const auto archives = names_in(dir_ / "backups");
  backup_scheduler_tick(*db_, dir_ / "work", retry, t0 + minutes(11));
  EXPECT_EQ(names_in(dir_ / "backups"), archives);
}

KR_BOTH_DIALECTS(BackupRun);

TEST(BackupRetention, KeepsTheNewestAndDropsPartialArchives) {
  test::TempDir dir;
  for (const char* name : {"KR-auto-20240101-000000-sqlite.krbk", "KR-auto-20240102-000000-postgres.krbk",
                           "KR-auto-20240103-000000-sqlite.krbk", "KR-auto-20240104-000000-sqlite.krbk.tmp",
                           "KR-pre-restore-20240101-000000.sqlite", "other.krbk"})
    std::ofstream(dir / name) << "x";
  prune_backup_folder(dir.path(), 2);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"KR-auto-20240102-000000-postgres.krbk", "KR-auto-20240103-000000-sqlite.krbk",
                                      "KR-pre-restore-20240101-000000.sqlite", "other.krbk"}));
  prune_backup_folder(dir.path(), 0);  // never prunes the archive just made
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"KR-auto-20240103-000000-sqlite.krbk",
                                                            "KR-pre-restore-20240101-000000.sqlite", "other.krbk"}));
  // The archive just made, earlier by name than those of a clock that ran
  // ahead: it is kept, and the oldest of the others goes.
  for (const char* name : {"KR-auto-20990101-000000-sqlite.krbk", "KR-auto-20990102-000000-sqlite.krbk",
                           "KR-auto-20240105-000000-sqlite.krbk"})
    std::ofstream(dir / name) << "x";
  prune_backup_folder(dir.path(), 2, dir / "KR-auto-20240105-000000-sqlite.krbk");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"KR-auto-20240105-000000-sqlite.krbk", "KR-auto-20990102-000000-sqlite.krbk",
                                      "KR-pre-restore-20240101-000000.sqlite", "other.krbk"}));
}

TEST(BackupSchedule, DueWhenTheIntervalHasPassed) {
  using namespace std::chrono;
  const auto now = sys_days{2024y / 5 / 2} + hours(12);
  BackupPolicy on{true, "/x", 24, 14};
  struct Case {
    std::optional<std::string> last;
    bool want;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"2024-05-01T12:00:01+00:00", false},
      {"2024-05-01T12:00:00+00:00", true},
      {"2024-05-01T14:00:00+02:00", true},
      {"2024-05-01T12:00:00.500Z", false},
      {"2024-05-02T13:00:00Z", false},
      {"2024-05-01", true},
      {"not a time", true},
  };
  for (const auto& c : cases) {
    BackupStatus s;
    s.lastSuccessAt = c.last;
    EXPECT_EQ(backup_is_due(on, s, now), c.want) << c.last.value_or("null");
  }
  EXPECT_TRUE(backup_is_due(on, std::nullopt, now));
  BackupPolicy off = on;
  off.enabled = false;
  EXPECT_FALSE(backup_is_due(off, std::nullopt, now));
}

TEST(BackupRecords, PolicyAndStatusJson) {
  EXPECT_EQ(parse_backup_policy(R"({"enabled":true})"), (BackupPolicy{true, "", 24, 14}));
  EXPECT_EQ(parse_backup_policy(R"([true,"d",0])"), (BackupPolicy{true, "d", 0, 14}));
  EXPECT_EQ(parse_backup_policy(R"({"intervalHours":0,"retentionCount":1,"x":3})"), (BackupPolicy{false, "", 0, 1}));
  for (const char* bad : {R"({"enabled":1})", R"({"intervalHours":-1})", R"({"intervalHours":1.5})",
                          R"({"directory":null})", R"({"enabled":true,"enabled":false})", R"({} x)", R"("x")",
                          R"([true,"d",1,2,3])"})
    EXPECT_THROW(parse_backup_policy(bad), Error) << bad;
  EXPECT_EQ(backup_policy_json({}), R"({"enabled":false,"directory":"","intervalHours":24,"retentionCount":14})");

  BackupStatus s;
  s.rtoSeconds = std::numeric_limits<double>::infinity();
  EXPECT_EQ(backup_status_json(s),
            R"({"running":false,"lastAttemptAt":null,"lastSuccessAt":null,"lastPath":null,"sha256":null,)"
            R"("encrypted":false,"restoreDrillPassed":false,"rpoSeconds":null,"rtoSeconds":null,"error":null})");
  try {
    parse_backup_status(R"({"encrypted":true,"restoreDrillPassed":true})");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("running"), std::string::npos);
  }
  auto read = parse_backup_status(R"({"running":true,"encrypted":true,"restoreDrillPassed":false,"rtoSeconds":1.5,"rpoSeconds":0})");
  EXPECT_TRUE(read.running);
  EXPECT_EQ(read.rtoSeconds, 1.5);
  EXPECT_EQ(read.lastPath, std::nullopt);
}

}  // namespace
}  // namespace kr::db::backup
