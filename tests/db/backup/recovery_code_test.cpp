// The stored recovery code on both dialects.
#include "db/backup/recovery_code.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "db/backup/backup_archive.h"
#include "db/frame/pg_connection.h"
#include "db/settings/app_settings.h"
#include "tests/db/open/open_fixture.h"
#include "tests/support/pg.h"

namespace kr::db::backup {
namespace {

class RecoveryCode : public test::OpenDbTest {
 protected:
  void SetUp() override {
    OpenDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target()}, std::move(conn_));
  }
  std::string stored() { return app_setting_read(*db_, kRecoveryCodeKey).value_or(""); }
  std::unique_ptr<DbState> db_;
};

TEST_P(RecoveryCode, MadeOnceStoredSealedOnSqliteOnly) {
  EXPECT_EQ(load_backup_recovery_code(*db_), std::nullopt);
  EXPECT_EQ(format_backup_recovery_code(*db_, false), std::nullopt);
  const std::string code = ensure_backup_recovery_code(*db_);
  EXPECT_EQ(parse_backup_recovery_code(code), code);
  EXPECT_EQ(ensure_backup_recovery_code(*db_), code);
  EXPECT_EQ(format_backup_recovery_code(*db_, true), display_backup_recovery_code(code));
  if (sqlite()) {
    EXPECT_TRUE(stored().starts_with("\"dpapi-machine:"));
    EXPECT_EQ(stored().find(code), std::string::npos);
  } else {
    EXPECT_EQ(stored(), "\"" + code + "\"");
  }
  EXPECT_TRUE(std::regex_match(db_->run([](Connection& c) {
    return c.one(c.render("SELECT updated_at FROM app_settings WHERE key = {p1}"), {kRecoveryCodeKey},
                 [](const Row& r) { return r.text(0); });
  }), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST_P(RecoveryCode, PlainStoredCodeIsReadAndSealedOnSqlite) {
  const std::string code = "0123456789ABCDEFGHJKMNPQ";
  settings_put(*db_, kRecoveryCodeKey, "\"0123-4567-89ab-cdef-ghjk-mnpq\"", "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(load_backup_recovery_code(*db_), code);
  EXPECT_EQ(stored().starts_with("\"dpapi-machine:"), sqlite());
  EXPECT_EQ(load_backup_recovery_code(*db_), code);
}

TEST_P(RecoveryCode, UnreadableValuesReadAsNoneAndAreReplaced) {
  for (const char* bad : {"42", "\"not a code\"", "\"dpapi-machine:00ff\"", "{"}) {
    settings_put(*db_, kRecoveryCodeKey, bad, "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(load_backup_recovery_code(*db_), std::nullopt) << bad;
    const std::string code = ensure_backup_recovery_code(*db_);
    EXPECT_EQ(load_backup_recovery_code(*db_), code) << bad;
  }
}

// The policy and the code travel together: an enabled policy finds a code
// stored (drawn, kept, or sealed in place), a disabled one draws none, and
// the reply's code and status are the stored ones.
TEST_P(RecoveryCode, PolicySaveStoresTheCodeWithTheEnabledPolicy) {
  const struct {
    const char* name;
    const char* code_before;  // value_json, or null for no row
    bool enabled;
    bool code_after;
  } cases[] = {
      {"enabled without a code draws one", nullptr, true, true},
      {"disabled without a code draws none", nullptr, false, false},
      {"enabled with a plain code keeps it", "\"0123-4567-89ab-cdef-ghjk-mnpq\"", true, true},
      {"disabled with a code shows it", "\"0123-4567-89ab-cdef-ghjk-mnpq\"", false, true},
      {"enabled with an unreadable code replaces it", "\"dpapi-machine:00ff\"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_->run([](Connection& conn) { conn.execute("DELETE FROM app_settings", {}); });
    if (c.code_before) settings_put(*db_, kRecoveryCodeKey, c.code_before, "2024-01-01T00:00:00+00:00");
    settings_put(*db_, kStatusKey, R"({"running":false,"encrypted":true,"restoreDrillPassed":true,"error":"x"})",
                 "2024-01-01T00:00:00+00:00");
    const BackupPolicy policy{c.enabled, "/srv/backups", 6, 3};
    const SavedBackupPolicy saved = save_backup_policy_with_code(*db_, policy);
    EXPECT_EQ(load_backup_policy(*db_), policy);
    EXPECT_EQ(saved.status.error, std::optional<std::string>("x"));
    const auto code = load_backup_recovery_code(*db_);
    EXPECT_EQ(code.has_value(), c.code_after);
    EXPECT_EQ(saved.display_code, code ? std::optional(display_backup_recovery_code(*code)) : std::nullopt);
    if (c.code_before && c.code_after && std::string(c.code_before).find("0123") != std::string::npos)
      EXPECT_EQ(code, std::optional<std::string>("0123456789ABCDEFGHJKMNPQ"));
    if (c.code_after && sqlite()) EXPECT_TRUE(stored().starts_with("\"dpapi-machine:"));
  }
}

// Another till storing the shop's first code while this one saves an enabled
// policy: the code that reached the shop first stays, and the reply shows it.
// Replaced, the archive the other till sealed with it would open with a code
// no manager was ever shown.
TEST_P(RecoveryCode, PolicySaveKeepsTheCodeAnotherTillStoredMeanwhile) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  const std::string url = std::get<PostgresTarget>(target()).url;
  const std::string first = "0123456789ABCDEFGHJKMNPQ";
  auto till = PgConnection::connect(url);
  till->begin(TxMode::Deferred);
  till->execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ($1, $2, $3)",
                {kRecoveryCodeKey, "\"" + first + "\"", "2024-01-01T00:00:00+00:00"});
  SavedBackupPolicy saved;
  std::thread manager([&] { saved = save_backup_policy_with_code(*db_, BackupPolicy{true, "/srv/backups", 24, 14}); });
  EXPECT_EQ(test::wait_for_lock_waiters(url, 1), "") << "the save waits for the other till's code";
  till->commit();
  manager.join();
  EXPECT_EQ(load_backup_recovery_code(*db_), first);
  EXPECT_EQ(saved.display_code, display_backup_recovery_code(first));
  EXPECT_TRUE(load_backup_policy(*db_).enabled);
}

KR_BOTH_DIALECTS(RecoveryCode);

}  // namespace
}  // namespace kr::db::backup
