// The PostgreSQL notification triggers: where they go, what a statement
// sends, and what a second installation changes.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <thread>

#include "db/frame/pg_connection.h"
#include "db/live/live_triggers.h"
#include "tests/support/pg.h"

namespace kr::db {
namespace {

// Each test gets a database of its own, with an ordinary table, a quiet one (print_jobs) and one
// whose name contains a double quote.
class LiveTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<test::PgDatabase>();
    c_ = PgConnection::connect(pg_->url());
    c_->batch(
        "CREATE TABLE sales (id TEXT PRIMARY KEY);"
        "CREATE TABLE print_jobs (id TEXT PRIMARY KEY);"
        "CREATE TABLE \"odd\"\"name\" (id TEXT);");
  }
  std::optional<std::int64_t> trigger_oid(const std::string& quoted_table) {
    // The name is passed quoted as in SQL because to_regclass parses it as an identifier. For an
    // unknown table it gives null, which matches no trigger.
    return c_->optional("SELECT oid::int8 FROM pg_trigger WHERE tgname = 'kr_live_changes' AND tgrelid = to_regclass($1)",
                        {quoted_table}, [](const Row& r) { return r.i64(0); });
  }
  std::unique_ptr<test::PgDatabase> pg_;
  // Declared after pg_ and so destroyed before it: the connection is closed before the database
  // object goes.
  std::unique_ptr<PgConnection> c_;
};

TEST_F(LiveTriggers, EveryTableButTheQuietOnesCarriesTheTrigger) {
  install_live_triggers(*c_);
  EXPECT_TRUE(trigger_oid("sales"));
  EXPECT_TRUE(trigger_oid("\"odd\"\"name\""));
  EXPECT_FALSE(trigger_oid("print_jobs"));
}

TEST_F(LiveTriggers, ReinstallDropsItFromQuietTablesAndLeavesTheOthers) {
  install_live_triggers(*c_);
  const auto before = trigger_oid("sales");
  // The quiet table gets the trigger by hand, under the installer's own name. This works only
  // after a first installation, which creates the function it calls.
  c_->batch("CREATE TRIGGER kr_live_changes AFTER INSERT ON print_jobs FOR EACH STATEMENT EXECUTE FUNCTION kr_notify_change()");
  install_live_triggers(*c_);
  // Dropping and creating the trigger again would give it a new oid.
  EXPECT_EQ(trigger_oid("sales"), before);  // not recreated
  EXPECT_FALSE(trigger_oid("print_jobs"));
}

TEST_F(LiveTriggers, OneStatementSendsOneNotificationWithTheBareTableName) {
  install_live_triggers(*c_);
  auto listener = PgConnection::connect(pg_->url());
  // Must come before the inserts: PostgreSQL delivers notifications only to sessions already
  // listening.
  listener->batch("LISTEN kr_changes");
  // Fifty rows in one statement: a trigger fired per row would send fifty messages.
  c_->batch("INSERT INTO sales SELECT 's' || g FROM generate_series(1, 50) g");
  c_->batch("INSERT INTO \"odd\"\"name\" VALUES ('x')");
  c_->batch("INSERT INTO print_jobs VALUES ('j')");
  // A marker sent last tells when everything before it has arrived.
  c_->batch("NOTIFY kr_changes, 'end'");
  std::vector<std::string> got;
  // Waits at most 200 times 10 ms, about two seconds, so a lost marker fails the test instead of
  // hanging it.
  for (int tries = 0; tries < 200 && (got.empty() || got.back() != "end"); ++tries) {
    listener->batch("SELECT 1");  // brings pending notifications in
    // PQnotifies hands out only what libpq has already read, hence the query before it. Each
    // message is the caller's to free.
    while (PGnotify* n = PQnotifies(listener->handle())) {
      got.emplace_back(n->extra);
      PQfreemem(n);
    }
    if (got.empty() || got.back() != "end") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(got.empty());
  got.pop_back();
  // Names arrive without schema or quoting, in the order of the statements, and print_jobs is
  // absent.
  EXPECT_EQ(got, (std::vector<std::string>{"sales", "odd\"name"}));
}

}  // namespace
}  // namespace kr::db
