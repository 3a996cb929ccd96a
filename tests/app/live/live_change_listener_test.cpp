// The PostgreSQL listener against the real test server: one event per burst,
// the failure line and retries, and the announcement after a lost connection.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/live/live_change_listener.h"
#include "db/frame/pg_connection.h"
#include "db/live/live_triggers.h"
#include "tests/app/live/recording_sink.h"
#include "tests/support/pg.h"

namespace kr::app {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Each test runs a LiveChangeListener on a database of its own and drives it from two other
// connections: c_ writes rows to tables that carry the live triggers, and admin_ opens or closes
// that database to newcomers. Results come back through sink_, log_ and listening_, filled while
// the listener runs, so tests wait for them instead of checking at once. The listener is a local
// of each test and so is destroyed before the fixture members its callbacks use.
class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<test::PgDatabase>();
    c_ = db::PgConnection::connect(pg_->url());
    // PostgreSQL can only put a trigger on an existing table, so these come before
    // install_live_triggers.
    c_->batch(
        "CREATE TABLE sales (id TEXT PRIMARY KEY);"
        "CREATE TABLE customer_returns (id TEXT PRIMARY KEY);"
        "CREATE TABLE cash_movements (id TEXT PRIMARY KEY);");
    db::install_live_triggers(*c_);
    admin_ = db::PgConnection::connect(*test::pg_server_url());
  }
  // Whether new connections to the test database are accepted (from a
  // session on another database, as the server requires).
  void allow_connections(bool allow) {
    // This turns away new sessions only; c_, already connected, keeps working.
    admin_->batch("ALTER DATABASE \"" + pg_->name() + "\" ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
  }
  LiveListenerOptions options() {
    LiveListenerOptions o;
    o.retry_after_lost = 20ms;
    o.retry_after_failure = 30ms;
    o.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(line);
    };
    o.on_listening = [this] { ++listening_; };
    return o;
  }
  // Returns a copy made under the lock, so a caller can loop over it while the listener goes on
  // logging.
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  // The backend of the listener's connection.
  std::int32_t listener_pid() {
    std::optional<std::int32_t> pid;
    EXPECT_TRUE(eventually([&] {
      // pg_stat_activity shows a session's latest statement, so the match holds only while LISTEN
      // is the last thing the listener has run.
      pid = c_->optional(
          "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
          "AND query = 'LISTEN kr_changes'",
          {}, [](const db::Row& r) { return r.i32(0); });
      return pid.has_value();
    }));
    return pid.value_or(0);
  }

  std::unique_ptr<test::PgDatabase> pg_;
  std::unique_ptr<db::PgConnection> c_;
  std::unique_ptr<db::PgConnection> admin_;
  test::RecordingSink sink_;
  std::atomic<int> listening_{0};
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(Listener, ABurstOfWritesGivesOneEventWithSortedDistinctDomains) {
  LiveChangeListener listener(pg_->url(), sink_, options());
  // PostgreSQL delivers a notification only to sessions already listening, so a write made before
  // this point could go unheard.
  ASSERT_TRUE(eventually([&] { return listening_ == 1; }));
  c_->batch("INSERT INTO sales VALUES ('s1')");
  c_->batch("INSERT INTO customer_returns VALUES ('r1')");
  c_->batch("INSERT INTO cash_movements VALUES ('c1')");
  c_->batch("INSERT INTO sales VALUES ('s2')");
  const auto got = sink_.wait_for(1);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].first, "kr-live");
  // Four writes to three tables give two domains: sales and customer_returns both count as
  // "sales", and "cash" sorts first although it was written later.
  EXPECT_EQ(got[0].second, R"({"domains":["cash","sales"]})");
  std::this_thread::sleep_for(300ms);  // more than two burst gaps
  EXPECT_EQ(sink_.events().size(), 1u);

  c_->batch("UPDATE sales SET id = id || 'x'");  // a later write is a new event
  EXPECT_EQ(sink_.wait_for(2).back().second, R"({"domains":["sales"]})");
  EXPECT_TRUE(log().empty());
}

TEST_F(Listener, ALostConnectionIsRetriedAndAnnouncesEveryDomainOnceBack) {
  LiveChangeListener listener(pg_->url(), sink_, options());
  ASSERT_TRUE(eventually([&] { return listening_ == 1; }));

  // Lose the connection while no new one can be made.
  allow_connections(false);
  // New connections are barred first; otherwise the listener could be back after its 20 ms delay
  // without logging a failure.
  c_->execute("SELECT pg_terminate_backend($1)", {listener_pid()});
  ASSERT_TRUE(eventually([&] { return log().size() >= 2; }));  // retried, not given up
  for (const auto& line : log()) EXPECT_EQ(line.rfind("[live] cannot listen for changes: ", 0), 0u) << line;
  EXPECT_TRUE(sink_.events().empty());

  allow_connections(true);
  ASSERT_TRUE(eventually([&] { return listening_ == 2; }));
  const auto got = sink_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  // Notifications sent during the outage are lost, so all eight domains are named rather than a
  // guess at what changed.
  EXPECT_EQ(got[0].second,
            R"({"domains":["products","sales","contacts","purchases","cash","settings","staff","accounting"]})");

  c_->batch("INSERT INTO cash_movements VALUES ('c1')");  // and it listens again
  EXPECT_EQ(sink_.wait_for(2).back().second, R"({"domains":["cash"]})");
}

TEST_F(Listener, AFirstConnectionAfterFailuresAnnouncesNothing) {
  allow_connections(false);
  LiveChangeListener listener(pg_->url(), sink_, options());
  ASSERT_TRUE(eventually([&] { return log().size() >= 2; }));
  allow_connections(true);
  ASSERT_TRUE(eventually([&] { return listening_ == 1; }));
  c_->batch("INSERT INTO sales VALUES ('s1')");
  const auto got = sink_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  // An announcement on connecting would have come first, with the full list instead of "sales"
  // alone.
  EXPECT_EQ(got[0].second, R"({"domains":["sales"]})");
}

TEST_F(Listener, AQuietConnectionIsKeptAliveAndStillHears) {
  auto o = options();
  o.wait = 20ms;  // many keep-alives in a short test
  LiveChangeListener listener(pg_->url(), sink_, o);
  ASSERT_TRUE(eventually([&] { return listening_ == 1; }));
  // Long enough for about five waits of 20 ms with no notification.
  std::this_thread::sleep_for(100ms);
  c_->batch("INSERT INTO sales VALUES ('s1')");
  EXPECT_EQ(sink_.wait_for(1).at(0).second, R"({"domains":["sales"]})");
  EXPECT_EQ(listening_, 1);  // never reconnected
}

}  // namespace
}  // namespace kr::app
