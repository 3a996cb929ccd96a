// The recovery code of a till whose data goes into a shop database: every
// till of the shop reads the same settings, so the shop's row must hold a
// code each of them can read, and it stays the code the till's manager was
// shown.
#include <gtest/gtest.h>

#include "db/backup/backup_archive.h"
#include "db/backup/recovery_code.h"
#include "db/frame/db_state.h"
#include "db/move/shop_move.h"
#include "db/move/sqlite_merge.h"
#include "db/open/open_database.h"
#include "db/settings/app_settings.h"
#include "tests/support/pg.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::db::backup {
namespace {

enum class Carry { Host, Join, LinkedBefore };

class ShopRecoveryCode : public ::testing::TestWithParam<Carry> {};

TEST_P(ShopRecoveryCode, ATillsCodeStaysTheShopsOnEveryTill) {
  KR_REQUIRE_PG();
  test::TempDir dir;
  test::PgDatabase pgdb;
  const auto file = dir.path() / "pos.sqlite";
  std::string code;
  {
    DbState till(ResolvedDbConfig{{}, SqliteTarget{file}, DatabaseConfigSource::SavedFile},
                 open_database(SqliteTarget{file}));
    code = ensure_backup_recovery_code(till);
    ASSERT_TRUE(app_setting_read(till, kRecoveryCodeKey)->starts_with("\"dpapi-machine:"));
  }
  DbState shop(ResolvedDbConfig{{}, PostgresTarget{pgdb.url()}, DatabaseConfigSource::SavedFile},
               open_database(PostgresTarget{pgdb.url()}));
  std::string carried_as;
  if (GetParam() == Carry::Host) {
    ASSERT_TRUE(move::shop_move_run(shop, file).moved);
  } else if (GetParam() == Carry::Join) {
    ASSERT_TRUE(move::merge_sqlite_into_postgres(shop, file));
  } else {
    // A shop linked before: its row still holds the till's sealed value,
    // until the till that sealed it reads it.
    ASSERT_TRUE(move::merge_sqlite_into_postgres(shop, file));
    DbState lite(ResolvedDbConfig{{}, SqliteTarget{file}, DatabaseConfigSource::SavedFile},
                 open_database(SqliteTarget{file}));
    settings_put(shop, kRecoveryCodeKey, *app_setting_read(lite, kRecoveryCodeKey), "2026-01-01T00:00:00+00:00");
    EXPECT_EQ(load_backup_recovery_code(shop), code);
  }
  EXPECT_EQ(app_setting_read(shop, kRecoveryCodeKey), "\"" + code + "\"");
  // Another till of the shop, with a machine key of its own, finds the same
  // code and makes none of its own.
  test::ScopedEnv other_pc("KR_MACHINE_KEY_DIR", (dir.path() / "other-pc-key").string());
  EXPECT_EQ(load_backup_recovery_code(shop), code);
  EXPECT_EQ(ensure_backup_recovery_code(shop), code);
}

INSTANTIATE_TEST_SUITE_P(Carries, ShopRecoveryCode, ::testing::Values(Carry::Host, Carry::Join, Carry::LinkedBefore),
                         [](const auto& info) {
                           return std::string(info.param == Carry::Host   ? "HostingMovesTheTill"
                                              : info.param == Carry::Join ? "JoiningMergesTheTill"
                                                                          : "AShopLinkedBefore");
                         });

}  // namespace
}  // namespace kr::db::backup
