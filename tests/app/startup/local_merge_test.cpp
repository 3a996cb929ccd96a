// A start on PostgreSQL beside this PC's own pos.sqlite merges the file
// once and says so once; the next start copies nothing.
#include <gtest/gtest.h>

#include "app/startup/local_merge.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

TEST(LocalMergeAtStart, MergesOnceAndSaysSoOnce) {
  KR_REQUIRE_PG();
  test::PgDatabase pgdb;
  test::TempDir dir;
  const auto file = dir / "pos.sqlite";
  db::open_database(db::SqliteTarget{file})->batch("INSERT INTO contacts (id, type, name) VALUES ('c-till', 'customer', 'Till')");
  const db::ResolvedDbConfig config{{}, db::PostgresTarget{pgdb.url()}, db::DatabaseConfigSource::SavedFile};
  const std::string said = "Migrated existing local data into Postgres from " + file.string() + "\n";

  for (int start = 0; start < 2; ++start) {
    db::DbState shop(config, db::open_database(config.target));
    testing::internal::CaptureStderr();
    merge_local_file_at_start(shop, dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    if (start == 0) {
      EXPECT_NE(err.find("[db] merged " + file.string() + ":"), std::string::npos) << err;
      EXPECT_NE(err.find(said), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "") << "the next start copies nothing";
    }
  }
  auto pg = db::PgConnection::connect(pgdb.url());
  EXPECT_EQ(pg->one("SELECT COUNT(*) FROM contacts WHERE id = 'c-till'", {}, [](const db::Row& r) { return r.i64(0); }), 1);

  // On the local file itself there is nothing to merge into.
  db::DbState local({{}, db::SqliteTarget{file}, db::DatabaseConfigSource::SavedFile}, db::open_database(db::SqliteTarget{file}));
  testing::internal::CaptureStderr();
  merge_local_file_at_start(local, dir.path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kr::app
