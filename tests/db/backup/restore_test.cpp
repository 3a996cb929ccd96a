// Restoring a backup file into the live SQLite database: the prepared copy,
// the safety copy, the refusals and the automatic rollback.
#include "db/backup/restore.h"

#include <gtest/gtest.h>

#include "db/backup/sqlite_copy.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/schema_level.h"
#include "db/sync/change_journal.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

class Restore : public test::OpenDbTest {
 protected:
  void SetUp() override {
    OpenDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target()}, std::move(conn_));
  }
  void put(const std::string& key) {
    db_->run([&](Connection& c) {
      c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, '1', 'x')"), {key});
    });
  }
  std::vector<std::string> rows() {
    return db_->run([](Connection& c) { return test::database_snapshot(c); });
  }
  // A backup of the live database, then the live database changed.
  fs::path backup_then_change() {
    put("kr-before-backup");
    snapshot_sqlite_database(*db_, dir_ / "in" / "backup.sqlite");
    put("kr-after-backup");
    return dir_ / "in" / "backup.sqlite";
  }
  void edit_backup(const fs::path& file, const std::string& sql) {
    auto c = SqliteConnection::open(file, false);
    c->batch(sql);
  }
  RestoreRequest request(const fs::path& file) { return {file, std::nullopt, false, std::nullopt, dir_ / "work"}; }
  std::string error_of(const RestoreRequest& r, const RestoreFaults& f = {}) {
    try {
      restore_database_file(*db_, r, f);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(Restore, ReplacesTheContentAndKeepsASafetyCopy) {
  if (!sqlite()) {
    EXPECT_THROW(snapshot_sqlite_database(*db_, dir_ / "x.sqlite"), Error);
    EXPECT_FALSE(fs::exists(dir_ / "x.sqlite"));
    GTEST_SKIP();
  }
  const fs::path backup = backup_then_change();
  const auto after = rows();
  const fs::path safety = restore_database_file(*db_, request(backup));
  EXPECT_TRUE(safety.filename().string().starts_with("KR-pre-restore-"));
  EXPECT_EQ(safety.parent_path(), std::get<SqliteTarget>(target()).path.parent_path());
  auto live = rows();
  EXPECT_NE(live, after);
  EXPECT_TRUE(db_->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-before-backup'"); }));
  EXPECT_FALSE(db_->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-after-backup'"); }));
  auto kept = open_sqlite_read_only(safety);
  EXPECT_EQ(test::database_snapshot(*kept), after);
  EXPECT_EQ(db_->run([](Connection& c) { return c.one("PRAGMA journal_mode", {}, [](const Row& r) { return r.text(0); }); }), "wal");
}

// Phones keep cursors of the live journal; the restored one starts again from
// the backup's revisions, so it must not pass for the same journal.
TEST_P(Restore, TheRestoredJournalHasANewIdentity) {
  if (!sqlite()) GTEST_SKIP();
  const auto identity = [&] { return db_->run([](Connection& c) { return sync_journal_identity(c); }); };
  db_->run([](Connection& c) { journal_identity_install(c); });
  const std::string live = identity();
  ASSERT_FALSE(live.empty());
  const fs::path backup = backup_then_change();
  restore_database_file(*db_, request(backup));
  EXPECT_FALSE(identity().empty());
  EXPECT_NE(identity(), live);
}

TEST_P(Restore, EveryFailedStepLeavesTheDatabaseAsItWas) {
  if (!sqlite()) GTEST_SKIP();
  const fs::path backup = backup_then_change();
  const auto before = rows();
  const std::string refused = "Restore refused and the previous database was restored automatically: ";
  struct Case {
    std::string name;
    std::string sql;           // applied to a copy of the backup
    std::optional<std::string> machine;
    RestoreFaults faults;
    std::string want;          // the error's start, or its whole text when `exact`
    bool exact = false;
  };
  const std::vector<Case> cases = {
      {"prepare", "", std::nullopt, {"prepare", false}, refused + "injected failure after preparing", true},
      {"copy-in", "", std::nullopt, {"copyIn", false}, refused + "injected failure after copying in", true},
      {"open day", "INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
                   "VALUES ('s1', 'register-main', 'u', 'U', 'x', 'open')",
       "pc-1", {}, refused + "openDayOnOldPc", true},
      {"several tills", "DELETE FROM registers WHERE id='register-main'; INSERT INTO registers (id, name, machine_id) "
                        "VALUES ('r1','A','m1'),('r2','B','m2')",
       "pc-1", {}, refused + "This backup contains several tills", false},
      {"rollback", "", std::nullopt, {"copyIn", true}, "Restore failed (injected failure after copying in) and the "
                                                       "automatic rollback also failed (injected rollback failure). Safety copy: ", false},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / ("case-" + std::to_string(&c - cases.data()) + ".sqlite");
    fs::copy_file(backup, file);
    if (!c.sql.empty()) edit_backup(file, c.sql);
    auto r = request(file);
    r.machine_id = c.machine;
    const std::string err = error_of(r, c.faults);
    if (c.exact)
      EXPECT_EQ(err, c.want) << c.name;
    else
      EXPECT_TRUE(err.starts_with(c.want)) << c.name << ": " << err;
    if (c.name != "rollback") EXPECT_EQ(rows(), before) << c.name;
  }
}

TEST_P(Restore, RefusalsBeforeAnythingIsTouched) {
  if (!sqlite()) {
    const fs::path other = dir_ / "other.sqlite";
    SqliteConnection::open(other, false);
    EXPECT_NE(error_of(request(other)), "");
    GTEST_SKIP();
  }
  const auto before = rows();
  const fs::path live = std::get<SqliteTarget>(target()).path;
  EXPECT_EQ(error_of(request(live)), "Choose a backup file different from the active database");
  EXPECT_EQ(error_of(request(live.parent_path() / "." / live.filename())),
            "Choose a backup file different from the active database");
  EXPECT_EQ(error_of(request(dir_ / "missing.sqlite")), "The selected backup file does not exist");
  EXPECT_EQ(error_of(request(dir_.path())), "The selected backup file does not exist");
  const fs::path incomplete = dir_ / "incomplete.sqlite";
  SqliteConnection::open(incomplete, false)->batch("CREATE TABLE sales (id TEXT)");
  EXPECT_EQ(error_of(request(incomplete)), "The selected file is not a complete Kavrelo database (products is missing)");
  // A backup a newer program made can be looked at, not restored.
  const fs::path newer = dir_ / "newer.sqlite";
  snapshot_sqlite_database(*db_, newer);
  edit_backup(newer, "INSERT INTO schema_migrations (id, applied_at) VALUES ('" + schema_level_marker(kSchemaLevel + 1) +
                         "', '2030-01-01T00:00:00Z')");
  EXPECT_GT(sqlite_file_summary(newer).migrationCount, 0);
  EXPECT_EQ(error_of(request(newer)), kNewerSchemaText);
  EXPECT_EQ(rows(), before);
  for (const auto& e : fs::directory_iterator(live.parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("KR-pre-restore-"));
}

// A copy written over the live file, or one of its journals, left the open
// connection in a file that was no longer the shop's: every later write was
// lost at the next start.
TEST_P(Restore, ACopyIsNeverWrittenOverTheActiveDatabase) {
  if (!sqlite()) GTEST_SKIP();
  const fs::path live = std::get<SqliteTarget>(target()).path;
  put("kr-kept");
  const auto before = rows();
  for (const fs::path& over : {live, live.parent_path() / "." / live.filename(), fs::path(live.native() + "-wal")}) {
    std::string refused = "<no error>";
    try {
      snapshot_sqlite_database(*db_, over);
    } catch (const Error& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, "Choisissez un fichier différent de la base de données active") << over;
  }
  EXPECT_EQ(rows(), before);
  put("kr-after");
  EXPECT_TRUE(db_->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-after'"); }));
}

// The day is being worked on this PC: a restore would drop the sales made
// since the copy from the books. Refused untouched unless the take-over was
// confirmed; then the safety copy keeps them and the outcome counts them.
TEST_P(Restore, AnOpenDayHereNeedsTheTakeOverAndCountsWhatLeavesTheBooks) {
  if (!sqlite()) GTEST_SKIP();
  auto exec = [&](const std::string& sql) { db_->run([&](Connection& c) { c.execute(sql); }); };
  auto sale = [&](const std::string& id) { exec("INSERT INTO sales (id, timestamp) VALUES ('" + id + "', 't')"); };
  sale("before");
  const fs::path backup = backup_then_change();
  exec("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
       "VALUES ('s1', 'register-main', 'u', 'U', 'x', 'open')");
  sale("after-1");
  sale("after-2");
  const auto before = rows();
  EXPECT_EQ(error_of(request(backup)), "openDayOnThisPc");
  EXPECT_EQ(rows(), before);
  for (const auto& e : fs::directory_iterator(std::get<SqliteTarget>(target()).path.parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("KR-pre-restore-"));

  auto r = request(backup);
  r.take_over_open_day = true;
  const RestoreOutcome out = restore_database(*db_, r);
  EXPECT_EQ(out.sales_not_restored, 2);
  EXPECT_EQ(db_->run([](Connection& c) { return c.one("SELECT COUNT(*) FROM sales", {}, [](const Row& x) { return x.i64(0); }); }), 1);
  EXPECT_EQ(test::database_snapshot(*open_sqlite_read_only(out.safety)), before);
}

TEST_P(Restore, MovesTheMainRegisterToThisPc) {
  if (!sqlite()) GTEST_SKIP();
  db_->run([](Connection& c) {
    c.execute("UPDATE registers SET machine_id='old-pc' WHERE id='register-main'");
    c.execute("INSERT INTO registers (id, name, machine_id) VALUES ('r2', 'B', 'pc-1')");
  });
  const fs::path backup = backup_then_change();
  auto r = request(backup);
  r.machine_id = "pc-1";
  restore_database_file(*db_, r);
  auto bound = db_->run([](Connection& c) {
    return c.list("SELECT id || '=' || COALESCE(machine_id, '-') FROM registers ORDER BY id", {},
                  [](const Row& row) { return row.text(0); });
  });
  EXPECT_EQ(bound, (std::vector<std::string>{"r2=-", "register-main=pc-1"}));
}

// The old PC's second till had a session open: its register follows the PC,
// so this PC's till 2 takes up that session, not a new empty drawer. Tills
// of this PC the backup still knew give way; those of other PCs stay theirs.
TEST_P(Restore, TheOldPcsOtherTillsMoveWithIt) {
  if (!sqlite()) GTEST_SKIP();
  db_->run([](Connection& c) {
    c.execute("UPDATE registers SET machine_id='old-pc' WHERE id='register-main'");
    c.execute("INSERT INTO registers (id, name, machine_id) VALUES ('r2', 'B', 'old-pc:caisse-2'), "
              "('r3', 'C', 'old-pc:caisse-3'), ('r4', 'D', 'pc-1:caisse-2'), ('r5', 'E', 'other-pc:caisse-2'), "
              "('r6', 'F', 'old-pc-2:caisse-2')");
    c.execute("INSERT INTO work_sessions (id, register_id, user_id, user_name, start_time, status) "
              "VALUES ('ws2', 'r2', 'u', 'U', 'x', 'active')");
  });
  const fs::path backup = backup_then_change();
  auto r = request(backup);
  r.machine_id = "pc-1";
  r.take_over_open_day = true;
  restore_database_file(*db_, r);
  auto bound = db_->run([](Connection& c) {
    return c.list("SELECT id || '=' || COALESCE(machine_id, '-') FROM registers ORDER BY id", {},
                  [](const Row& row) { return row.text(0); });
  });
  EXPECT_EQ(bound, (std::vector<std::string>{"r2=pc-1:caisse-2", "r3=pc-1:caisse-3", "r4=-", "r5=other-pc:caisse-2",
                                             "r6=old-pc-2:caisse-2", "register-main=pc-1"}));
}

TEST_P(Restore, SmallPageBackupRestoresIntoTheWalDatabase) {
  if (!sqlite()) GTEST_SKIP();
  const fs::path backup = backup_then_change();
  edit_backup(backup, "PRAGMA page_size = 1024; VACUUM;");
  ASSERT_EQ(open_sqlite_read_only(backup)->one("PRAGMA page_size", {}, [](const Row& r) { return r.i64(0); }), 1024);
  restore_database_file(*db_, request(backup));
  EXPECT_TRUE(db_->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-before-backup'"); }));
  EXPECT_FALSE(db_->run([](Connection& c) { return c.exists("SELECT 1 FROM app_settings WHERE key='kr-after-backup'"); }));
  EXPECT_EQ(db_->run([](Connection& c) { return c.one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); }); }), "ok");
}

TEST_P(Restore, KeepsThisPcsSigningSecretWhenTheBackupHasNoUsableOne) {
  if (!sqlite()) GTEST_SKIP();
  const std::string mine = "\"" + std::string(64, 'a') + "\"";
  const fs::path backup = backup_then_change();
  edit_backup(backup, "INSERT OR REPLACE INTO app_settings (key, value_json, updated_at) "
                      "VALUES ('auth.instance-secret', '\"dpapi-machine:00\"', 'x')");
  EXPECT_TRUE(instance_secret_usable(mine));
  EXPECT_FALSE(instance_secret_usable("\"dpapi-machine:00\""));
  EXPECT_FALSE(instance_secret_usable("42"));
  auto r = request(backup);
  r.kept_instance_secret = mine;
  restore_database_file(*db_, r);
  EXPECT_EQ(db_->run([](Connection& c) {
    return c.one("SELECT value_json FROM app_settings WHERE key='auth.instance-secret'", {},
                 [](const Row& row) { return row.text(0); });
  }), mine);
}

KR_BOTH_DIALECTS(Restore);

}  // namespace
}  // namespace kr::db::backup
