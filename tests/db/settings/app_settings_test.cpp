// Settings and the stored store profile through the database handle.
#include <gtest/gtest.h>

#include "db/frame/db_state.h"
#include "db/settings/app_settings.h"
#include "db/store_profile/builtin_profile.h"
#include "db/store_profile/store_profile.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

// Wraps the connection opened by the base fixture in a DbState, the handle that the settings and
// profile functions take.
class SettingsAndProfile : public test::OpenDbTest {
 protected:
  void SetUp() override {
    OpenDbTest::SetUp();
    // Returning from the base SetUp does not stop this one, so a skip or fatal failure there must
    // be checked before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The connection moves into the handle; from here on tests must go through db_, not conn_.
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target()}, std::move(conn_));
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(SettingsAndProfile, SettingsAreJsonTextsByExactKey) {
  EXPECT_EQ(app_setting_read(*db_, "kr-settings"), std::nullopt);
  settings_put(*db_, "kr-settings", R"({"a":1})", "2024-05-01T10:00:00.000Z");
  // The value is a JSON string, quotes included. It replaces the object stored under the same key,
  // and its later time replaces the earlier one.
  settings_put(*db_, "kr-settings", R"("mode")", "2024-05-02T10:00:00.000Z");
  // Differs only in case and must become a row of its own, leaving the lower-case setting alone.
  settings_put(*db_, "KR-SETTINGS", "2", "2024-05-03T10:00:00.000Z");
  EXPECT_EQ(app_setting_read(*db_, "kr-settings"), R"("mode")");
  EXPECT_EQ(app_setting_read(*db_, "KR-SETTINGS"), "2");
  db_->run([](Connection& c) {
    EXPECT_EQ(c.one("SELECT updated_at FROM app_settings WHERE key = 'kr-settings'", {}, [](const Row& r) { return r.text(0); }),
              "2024-05-02T10:00:00.000Z");
  });
}

TEST_P(SettingsAndProfile, ActiveProfileFallsBackToTheBuiltInAndSavesCheckJson) {
  // Without a stored row, the read has to fall back to the built-in profile.
  db_->run([](Connection& c) { c.execute("DELETE FROM store_profile"); });
  EXPECT_EQ(active_store_profile(*db_), kBuiltinStoreProfile);
  store_profile_write(*db_, R"({"profileVersion":2})", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(active_store_profile(*db_), R"({"profileVersion":2})");
  // The refused text must leave version 2 in place, as the next read confirms.
  EXPECT_THROW(store_profile_write(*db_, "{not json", "2024-05-02T10:00:00.000Z"), Error);
  EXPECT_EQ(active_store_profile(*db_), R"({"profileVersion":2})");
}

TEST_P(SettingsAndProfile, PoisonedHandleRefusesWithItsText) {
  // The caller gets the original exception, but the handle stays poisoned and refuses later calls,
  // reads as well as writes.
  EXPECT_THROW(db_->run([](Connection&) -> int { throw std::logic_error("holder died"); }), std::logic_error);
  // The unary plus turns each lambda into a plain function pointer, giving the braced list one
  // common type.
  for (auto call : {+[](DbState& d) { app_setting_read(d, "k"); }, +[](DbState& d) { settings_put(d, "k", "1", "t"); },
                    +[](DbState& d) { active_store_profile(d); }}) {
    try {
      call(*db_);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Failed to lock db");
    }
  }
}

KR_BOTH_DIALECTS(SettingsAndProfile);

}  // namespace
}  // namespace kr::db
