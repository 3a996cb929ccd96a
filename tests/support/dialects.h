#pragma once
// A fixture parameterised by dialect: each test runs once on a fresh SQLite
// file and once on a fresh PostgreSQL database.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "db/frame/connection.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::test {

class DialectTest : public ::testing::TestWithParam<db::Dialect> {
 protected:
  void SetUp() override;
  bool sqlite() const { return GetParam() == db::Dialect::Sqlite; }
  // A new connection to this test's database.
  std::unique_ptr<db::Connection> connect();
  std::string pg_url() const { return pg_ ? pg_->url() : std::string(); }

  TempDir dir_;
  std::unique_ptr<PgDatabase> pg_;
  std::unique_ptr<db::Connection> conn_;
};

std::string dialect_name(const ::testing::TestParamInfo<db::Dialect>& info);

}  // namespace kr::test

#define KR_BOTH_DIALECTS(Fixture)                                                                        \
  INSTANTIATE_TEST_SUITE_P(Dialects, Fixture, ::testing::Values(::kr::db::Dialect::Sqlite, ::kr::db::Dialect::Postgres), \
                           ::kr::test::dialect_name)

namespace kr::db {
inline void PrintTo(Dialect d, std::ostream* os) { *os << (d == Dialect::Sqlite ? "sqlite" : "postgres"); }
}  // namespace kr::db
