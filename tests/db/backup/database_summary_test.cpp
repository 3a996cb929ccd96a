// The summary a restore or an export shows of a database file: its JSON form
// byte for byte, and every count present (0, never absent) when a file lacks
// the optional tables.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "db/backup/sqlite_copy.h"
#include "tests/support/temp_dir.h"

namespace kr::db::backup {
namespace {

TEST(DatabaseSummary, WrittenInItsOrderWithEveryCount) {
  DatabaseSummary s;
  s.fileSizeBytes = 1048576;
  s.tableCount = 115;
  s.migrationCount = 42;
  s.productCount = 1200;
  s.contactCount = 35;
  s.saleCount = 8000;
  s.purchaseCount = 60;
  s.userCount = 4;
  s.fiscalDocumentCount = 310;
  EXPECT_EQ(database_summary_json(s),
            R"({"fileSizeBytes":1048576,"tableCount":115,"migrationCount":42,"productCount":1200,"contactCount":35,)"
            R"("saleCount":8000,"purchaseCount":60,"userCount":4,"fiscalDocumentCount":310})");
}

TEST(DatabaseSummary, AFileWithoutTheOptionalTablesCountsThemZero) {
  test::TempDir dir;
  const auto path = dir / "minimal.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE products (id TEXT); CREATE TABLE sales (id TEXT);"
                         "CREATE TABLE contacts (id TEXT); CREATE TABLE app_settings (key TEXT);"
                         "CREATE TABLE schema_migrations (v INTEGER); INSERT INTO schema_migrations VALUES (1), (2);"
                         "INSERT INTO products VALUES ('p1');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const auto s = sqlite_file_summary(path);
  const std::string text = database_summary_json(s);
  EXPECT_NE(text.find(R"("tableCount":5,"migrationCount":2,"productCount":1,"contactCount":0,"saleCount":0,)"
                      R"("purchaseCount":0,"userCount":0,"fiscalDocumentCount":0})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kr::db::backup
