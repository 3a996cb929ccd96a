// The small database-core checks behind the management commands: the ping,
// the SQLite file check used on backup files, and the connect time-out of a
// configuration test.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/manage/check_database_config.h"
#include "db/manage/ping_database.h"
#include "db/manage/sqlite_integrity_check.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

// Exercises the health checks against real databases: pings through a DbState, integrity checks on
// SQLite files damaged on purpose, and the reading of connection settings. Failures are compared
// by message, through a helper that turns a thrown Error into its text and a quiet run into a
// marker string. An exception of another type passes through the helper and fails the test. The
// SQLite files live in a temporary directory, one per test.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

class PingDatabase : public test::DialectTest {};

TEST_P(PingDatabase, AnswersUntilTheLockIsPoisoned) {
  // The state takes over the fixture's connection, so conn_ is empty from here on and the test has
  // to go through db.
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  EXPECT_NO_THROW(ping_database(db));
  EXPECT_TRUE(database_answers(db));
  // A holder that ends abnormally poisons the lock for good.
  EXPECT_ANY_THROW(db.run([](Connection&) -> int { throw std::logic_error("fault"); }));
  EXPECT_EQ(error_of([&] { ping_database(db); }), "Failed to lock db");
  EXPECT_FALSE(database_answers(db));
}

KR_BOTH_DIALECTS(PingDatabase);

TEST(PingDatabasePg, ServerSessionGoneIsAnError) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  // Two sessions on one database: the state's, which is to be ended, and the admin's, which the
  // pg_backend_pid() condition spares so that it can end the other.
  DbState db(ResolvedDbConfig{}, PgConnection::connect(pg.url()));
  auto admin = PgConnection::connect(pg.url());
  // With a timeout the call waits for the sessions to end; without one it
  // only signals them, and the next query may still be answered.
  admin->each("SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity "
              "WHERE datname::text = $1 AND pid <> pg_backend_pid()",
              {pg.name()}, [](const Row&) {});
  EXPECT_NE(error_of([&] { ping_database(db); }), "<no error>");
  EXPECT_FALSE(database_answers(db));
}

TEST(SqliteIntegrityCheck, PassesAHealthyFileAndNamesTheFirstDanglingKey) {
  test::TempDir dir;
  auto c = SqliteConnection::open(dir / "backup.sqlite");
  c->batch("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
           "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
           "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1, 1);");
  EXPECT_NO_THROW(sqlite_integrity_check(*c));

  c->batch("PRAGMA foreign_keys = OFF; INSERT INTO child VALUES (5, 7), (6, 8); PRAGMA foreign_keys = ON;");
  EXPECT_EQ(error_of([&] { sqlite_integrity_check(*c); }), "Foreign-key verification failed in child, row 5");
}

TEST(SqliteIntegrityCheck, ReportsADamagedIndex) {
  test::TempDir dir;
  const auto path = dir / "backup.sqlite";
  {
    // An index whose declared column no longer matches what it holds: the
    // classic damage the page-level check finds.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Defensive mode blocks writes to sqlite_master even with writable_schema on, so it is
    // switched off before the edit below.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE t (a TEXT, b TEXT); CREATE INDEX t_a ON t(a);"
                           "INSERT INTO t VALUES ('x', 'y'), ('p', 'q');"
                           "PRAGMA writable_schema = ON;"
                           "UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t(b)' WHERE name = 't_a';"
                           "PRAGMA writable_schema = OFF;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    // This connection still holds the old index definition in memory; the one opened next parses
    // the edited text and sees an index on b filled with the values of a, 'x' and 'p'.
    sqlite3_close(raw);
  }
  auto c = SqliteConnection::open(path);
  EXPECT_TRUE(error_of([&] { sqlite_integrity_check(*c); }).starts_with("SQLite integrity verification failed: "));
}

TEST(WithConnectTimeout, CapsTheWaitWithoutLosingAnOption) {
  struct Case {
    std::string url;
    std::string expected;
  };
  // With a cap of 10, a missing, zero or longer wait becomes 10, and the settings come back in
  // keyword form. A wait of 3 is already shorter, so that URL returns unchanged. Zero counts as
  // too long because libpq then waits without limit. The unclosed quote cannot be parsed and is
  // handed back as it came.
  const Case cases[] = {
      {"postgresql://kr:pw@10.0.0.5:5432/shop?sslmode=require",
       "user='kr' password='pw' dbname='shop' host='10.0.0.5' port='5432' sslmode='require' connect_timeout=10"},
      {"postgresql://h/db?connect_timeout=3", "postgresql://h/db?connect_timeout=3"},
      {"postgresql://h/db?connect_timeout=0", "dbname='db' host='h' connect_timeout=10"},
      {"host=h connect_timeout=60 password='a b\\'c'", "password='a b\\'c' host='h' connect_timeout=10"},
      {"host='h", "host='h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_connect_timeout(c.url, 10), c.expected) << c.url;
  }
}

TEST(CheckDatabaseConfig, OpensTheNamedTargetAndReturnsIt) {
  test::TempDir dir;
  // The driver name matches despite its spaces and capitals, and the URL plays no part for SQLite.
  const DatabaseTarget t = check_database_config(dir.path(), {" SQLite ", "ignored"});
  EXPECT_EQ(t, DatabaseTarget(SqliteTarget{dir / "pos.sqlite"}));
  auto c = SqliteConnection::open(dir / "pos.sqlite");
  EXPECT_TRUE(c->exists("SELECT 1 FROM sqlite_master WHERE name = 'registers'"));

  EXPECT_EQ(error_of([&] { check_database_config(dir.path(), {"mysql", ""}); }), "Unsupported database driver.");
  EXPECT_EQ(error_of([&] { check_database_config(dir.path(), {"postgres", "  "}); }),
            "Postgres connection URL is required.");
}

}  // namespace
}  // namespace kr::db
