// The stored recovery code on both dialects.
#include "db/backup/recovery_code.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/backup/backup_archive.h"
#include "db/settings/app_settings.h"
#include "tests/db/open/open_fixture.h"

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

KR_BOTH_DIALECTS(RecoveryCode);

}  // namespace
}  // namespace kr::db::backup
