// The display form of a database target never shows a password.
#include <gtest/gtest.h>

#include "db/config/redact.h"

namespace kr::db {
namespace {

TEST(RedactDatabaseUrl, MasksPasswordsInEveryForm) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"postgres://pos:pw@db-server:5432/pos?sslmode=require", "postgres://pos:***@db-server:5432/pos?sslmode=require"},
      {"postgresql://pos:a:b@db-server/pos", "postgresql://pos:***@db-server/pos"},
      {"postgres://pos@db-server/pos", "postgres://pos@db-server/pos"},
      {"postgres://db-server/pos", "postgres://db-server/pos"},
      {"db-server:5432", "db-server:5432"},
      {"postgres://:pw@db-server/pos", "postgres://:***@db-server/pos"},
      {" postgres://pos:pw@db-server/pos", " postgres://pos:***@db-server/pos"},
      // A password typed with a raw "@", "/" or "?" is hidden whole.
      {"postgres://pos:p@ss@db-server/pos", "postgres://pos:***@db-server/pos"},
      {"postgres://pos:p/w@db-server/pos", "postgres://pos:***@db-server/pos"},
      {"postgres://pos:p?w@db-server/pos", "postgres://pos:***@db-server/pos"},
      {"postgres://pos@db-server/pos?application_name=till@shop", "postgres://pos@db-server/pos?application_name=till@shop"},
      // Passwords given in the query.
      {"postgres://db-server/pos?user=pos&password=pw", "postgres://db-server/pos?user=pos&password=***"},
      {"postgres://db-server/pos?PassWord=pw&sslmode=require", "postgres://db-server/pos?PassWord=***&sslmode=require"},
      {"postgres://db-server/pos?pass%77ord=pw", "postgres://db-server/pos?pass%77ord=***"},
      {"postgres://pos:pw@db-server/pos?sslpassword=key-pw&password=pw2",
       "postgres://pos:***@db-server/pos?sslpassword=***&password=***"},
      // Keyword texts.
      {"host=db-server user=pos password=pw dbname=pos", "host=db-server user=pos password=*** dbname=pos"},
      {"host=db-server password = 'p w\\'x' port=5432", "host=db-server password = *** port=5432"},
      {"host=db-server PASSWORD=pw", "host=db-server PASSWORD=***"},
      {"host=db-server password='unterminated pw", "host=db-server password=***"},
      {"host=db-server password pw", "host=db-server ***"},
      {"dbname='postgres://pos:pw@db-server/pos' connect_timeout=5",
       "dbname='postgres://pos:***@db-server/pos' connect_timeout=5"},
      {"host=db-server password=a://b", "host=db-server password=***"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_database_url(PostgresTarget{c.url}), c.shown) << c.url;
}

TEST(RedactDatabaseUrl, ShowsALocalFileAsItsPath) {
  EXPECT_EQ(redact_database_url(SqliteTarget{"/data/kavrelo/pos.sqlite"}), "/data/kavrelo/pos.sqlite");
}

}  // namespace
}  // namespace kr::db
