/*
 * Gives each test a connection to a database of the dialect it runs for, and names the test after
 * that dialect.
 */
#include "tests/support/dialects.h"

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"

namespace kr::test {

void DialectTest::SetUp() {
  if (GetParam() == db::Dialect::Postgres) {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<PgDatabase>();
  }
  // Comes after pg_ is made, since connect() takes the PostgreSQL address from it.
  conn_ = connect();
}

std::unique_ptr<db::Connection> DialectTest::connect() {
  if (GetParam() == db::Dialect::Sqlite) return db::SqliteConnection::open(dir_ / "pos.sqlite");
  return db::PgConnection::connect(pg_->url());
}

std::string dialect_name(const ::testing::TestParamInfo<db::Dialect>& info) {
  return info.param == db::Dialect::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace kr::test
