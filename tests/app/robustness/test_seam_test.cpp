// The fault seams themselves: what a seam text arms, which statement of which
// call it hits, and a pause that holds a statement until it is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/frame/test_seam.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

class TestSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
    conn_ = db::SqliteConnection::open(dir_ / "seam.sqlite");
  }
  void TearDown() override { db::seam::disarm(); }
  // Runs `n` statements as one call of `cmd`; answers the 1-based number of
  // the one that failed, 0 when none did.
  int call(const std::string& cmd, int n) {
    db::seam::CommandScope scope(cmd);
    for (int i = 1; i <= n; ++i) {
      try {
        conn_->execute("SELECT 1 WHERE 0");
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "disk I/O error");
        return i;
      }
    }
    return 0;
  }
  TempDir dir_;
  std::unique_ptr<db::SqliteConnection> conn_;
};

TEST_F(TestSeam, TextsThatArmNothing) {
  for (const char* bad : {"fail:x", "fail:x:0", "fail:x:y", "kill", "walk:", "walk:*", "fail:*:3", "pause:x:1:",
                          "pause:x:1", "boom:x:1"}) {
    EXPECT_THROW(db::seam::arm(bad), Error) << bad;
  }
  EXPECT_NO_THROW(db::seam::arm(""));
}

TEST_F(TestSeam, FailHitsTheFirstCallOnlyAndWalkMovesOnePerCall) {
  db::seam::arm("fail:x:3");
  EXPECT_EQ(call("other", 5), 0);
  EXPECT_EQ(call("x", 5), 3);
  EXPECT_EQ(call("x", 5), 0);
  EXPECT_EQ(db::seam::fired(), 1);
  EXPECT_EQ(db::seam::last_point(), 3);

  db::seam::arm("walk:x");
  EXPECT_EQ(call("x", 5), 1);
  EXPECT_EQ(call("x", 5), 2);
  EXPECT_EQ(call("x", 2), 0);  // call 3 has no statement 3
  EXPECT_EQ(call("x", 5), 4);
  EXPECT_EQ(db::seam::fired(), 3);
  // Statements outside any command are never counted for one.
  EXPECT_NO_THROW(conn_->execute("SELECT 1 WHERE 0"));
}

TEST_F(TestSeam, PauseHoldsTheStatementUntilLetGo) {
  const std::string file = (dir_ / "paused").string();
  db::seam::arm("pause:x:2:" + file);
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_EQ(call("x", 3), 0);
    done = true;
  });
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(file));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  std::ofstream(file + ".go") << "go\n";
  t.join();
  EXPECT_TRUE(done);
}

// On PostgreSQL the failure is the server's own: the statement raises, and
// the transaction around it is left aborted until rolled back.
TEST_F(TestSeam, PostgresFailsOnTheServer) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto c = db::PgConnection::connect(pg.url());
  db::seam::arm("fail:x:2");
  {
    db::seam::CommandScope scope("x");
    c->begin(db::TxMode::Deferred);
    try {
      c->execute("SELECT 1 WHERE false");
      ADD_FAILURE() << "the seam did not fire";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("disk I/O error"), std::string::npos) << e.what();
    }
    EXPECT_THROW(c->execute("SELECT 1 WHERE false"), Error);  // current transaction is aborted
    c->rollback();
  }
  EXPECT_NO_THROW(c->execute("SELECT 1 WHERE false"));
}

}  // namespace
}  // namespace kr::test
