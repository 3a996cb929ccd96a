// Normalising a configuration and mapping it to and from a target.
#include <gtest/gtest.h>

#include "db/config/managed_config.h"
#include "db/error.h"

namespace kr::db {
namespace {

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(NormalizeDatabaseConfig, AcceptsTwoDriversInAnyCaseAndTrims) {
  struct Case {
    ManagedDatabaseConfig in;
    ManagedDatabaseConfig out;
  };
  const Case cases[] = {
      {{"sqlite", ""}, {"sqlite", ""}},
      {{" SQLite\t", "postgres://kept?no"}, {"sqlite", ""}},
      {{"\xC2\xA0PostgreS\n", " \xE3\x80\x80postgres://h/db\xE2\x80\x83 "}, {"postgres", "postgres://h/db"}},
      {{"postgres", " postgres://a b "}, {"postgres", "postgres://a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_database_config(c.in), c.out) << c.in.driver;
}

TEST(NormalizeDatabaseConfig, RefusesOtherDriversAndABlankUrl) {
  struct Case {
    ManagedDatabaseConfig in;
    const char* error;
  };
  const Case cases[] = {
      {{"mysql", "mysql://h"}, "Unsupported database driver."},
      {{"", ""}, "Unsupported database driver."},
      {{"postgresql", "postgres://h"}, "Unsupported database driver."},
      {{"sql ite", ""}, "Unsupported database driver."},
      {{"SQL\xC4\xB0TE", ""}, "Unsupported database driver."},  // dotted capital I lower-cases to i + combining dot
      {{"postgres", ""}, "Postgres connection URL is required."},
      {{" POSTGRES ", " \t\r\n\xC2\xA0"}, "Postgres connection URL is required."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { normalize_database_config(c.in); }), c.error) << c.in.driver;
}

TEST(ConfigTarget, MapsBothWays) {
  const std::filesystem::path db = "/data/kavrelo/pos.sqlite";
  EXPECT_EQ(config_to_target({"SQLITE", "ignored"}, db), DatabaseTarget(SqliteTarget{db}));
  EXPECT_EQ(config_to_target({"postgres", " postgres://h/db "}, db), DatabaseTarget(PostgresTarget{"postgres://h/db"}));
  EXPECT_EQ(error_of([&] { config_to_target({"mysql", ""}, db); }), "Unsupported database driver.");
  EXPECT_EQ(config_from_target(PostgresTarget{"postgres://h/db"}), (ManagedDatabaseConfig{"postgres", "postgres://h/db"}));
  EXPECT_EQ(config_from_target(SqliteTarget{db}), (ManagedDatabaseConfig{"sqlite", ""}));
}

}  // namespace
}  // namespace kr::db
