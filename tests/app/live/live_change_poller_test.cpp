// The SQLite poller: silent below two open windows, a baseline first, then
// one event per tick with the domains changed since.
#include <gtest/gtest.h>

#include "app/live/live_change_poller.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/sync/change_journal.h"
#include "tests/app/live/recording_sink.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class Poller : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::SqliteConnection::open(dir_ / "pos.sqlite");
    c->batch(
        "CREATE TABLE sales (id TEXT PRIMARY KEY);"
        "CREATE TABLE cash_movements (id TEXT PRIMARY KEY);"
        "CREATE TABLE customer_returns (id TEXT PRIMARY KEY);");
    db::sync_triggers_install_sqlite(*c);
    db_ = std::make_unique<db::DbState>(db::ResolvedDbConfig{}, std::move(c));
  }
  void write(const std::string& sql) {
    db_->run([&](db::Connection& c) { c.batch(sql); });
  }
  // Waits until `n` more ticks have run.
  void ticks(LiveChangePoller& p, std::uint64_t n) {
    const auto target = p.ticks() + n;
    ASSERT_TRUE(eventually([&] { return p.ticks() >= target; }));
  }

  test::TempDir dir_;
  std::unique_ptr<db::DbState> db_;
  test::RecordingSink sink_;
};

TEST_F(Poller, AnnouncesOnlyWhileTwoWindowsAreOpenAndOnlyNewChanges) {
  LiveChangePoller poller(*db_, sink_, {.interval = 5ms});
  poller.set_open_window_count(1);
  write("INSERT INTO sales VALUES ('s1')");
  ticks(poller, 3);
  EXPECT_TRUE(sink_.events().empty());

  poller.set_open_window_count(2);
  ticks(poller, 2);  // the first of them takes the baseline
  EXPECT_TRUE(sink_.events().empty()) << "a change from before the second window is not announced";

  write("INSERT INTO sales VALUES ('s2'); INSERT INTO customer_returns VALUES ('r1'); INSERT INTO cash_movements VALUES ('c1');");
  const auto got = sink_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "kr-live");
  EXPECT_EQ(got[0].second, R"({"domains":["cash","sales"]})");
  ticks(poller, 3);
  EXPECT_EQ(sink_.events().size(), 1u);  // nothing twice

  // Back to one window: the baseline is forgotten, so the next second window
  // starts afresh and what happened meanwhile is never announced.
  poller.set_open_window_count(1);
  ticks(poller, 2);
  write("INSERT INTO sales VALUES ('s3')");
  poller.set_open_window_count(2);
  ticks(poller, 3);
  EXPECT_EQ(sink_.events().size(), 1u);
}

TEST_F(Poller, AChangeMadeRightAfterTheSecondWindowOpensIsAnnounced) {
  LiveChangePoller poller(*db_, sink_, {.interval = 200ms});
  poller.set_open_window_count(1);
  write("INSERT INTO sales VALUES ('s1')");
  poller.set_open_window_count(2);
  // Before the poller's next look: the baseline is the moment the window opened.
  write("INSERT INTO sales VALUES ('s2')");
  const auto got = sink_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, R"({"domains":["sales"]})");
}

TEST_F(Poller, AnUnreadableJournalIsRetriedSilently) {
  write("ALTER TABLE sync_changes RENAME TO sync_changes_away");
  LiveChangePoller poller(*db_, sink_, {.interval = 5ms});
  poller.set_open_window_count(2);
  ticks(poller, 3);  // no baseline can be taken
  write("ALTER TABLE sync_changes_away RENAME TO sync_changes");
  ticks(poller, 2);
  write("INSERT INTO cash_movements VALUES ('c1')");
  const auto got = sink_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, R"({"domains":["cash"]})");
  EXPECT_FALSE(db_->poisoned());
}

TEST(PollerOnPostgres, EndsOnItsFirstTick) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  db::DbState db(db::ResolvedDbConfig{{}, db::PostgresTarget{pg.url()}, db::DatabaseConfigSource::Environment},
                 db::PgConnection::connect(pg.url()));
  test::RecordingSink sink;
  LiveChangePoller poller(db, sink, {.interval = 5ms});
  poller.set_open_window_count(3);
  EXPECT_TRUE(eventually([&] { return poller.finished(); }));
  EXPECT_EQ(poller.ticks(), 0u);
}

}  // namespace
}  // namespace kr::app
