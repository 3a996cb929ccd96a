/*
 * Checks when a data folder counts as holding local shop data, using real files in a fresh
 * temporary folder for each test.
 */
#include "app/startup/local_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/frame/sqlite_connection.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

TEST(LocalData, LegacyStoresCountOnlyWhenNotEmpty) {
  test::TempDir dir;
  std::ofstream(dir / "sales.json") << "[]";
  EXPECT_FALSE(local_data_present(dir.path()));
  // Opening the stream again truncates the file, so this one sale replaces the empty array.
  std::ofstream(dir / "sales.json") << R"([{"id":"s1"}])";
  EXPECT_TRUE(local_data_present(dir.path()));
}

TEST(LocalData, SavedTillSessionCounts) {
  test::TempDir dir;
  std::ofstream(dir / "register-main.session.json") << "{}";
  EXPECT_TRUE(local_data_present(dir.path()));
}

TEST(LocalData, SqliteFileCases) {
  test::TempDir dir;
  EXPECT_FALSE(sqlite_file_has_data(dir / "missing.sqlite"));
  // Asking about a missing file must not create it, as opening it through SQLite could.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
  std::ofstream(dir / "garbage.sqlite") << "not a database at all, not at all";
  EXPECT_FALSE(sqlite_file_has_data(dir / "garbage.sqlite"));
  {
    // The inner scope closes the connection before the file is examined.
    auto c = db::SqliteConnection::open(dir / "pos.sqlite");
    // A product row alone does not count: with sales empty the answer stays false until a sale is
    // inserted.
    c->batch("CREATE TABLE products (id TEXT); INSERT INTO products VALUES ('p'); CREATE TABLE sales (id TEXT);");
  }
  EXPECT_FALSE(sqlite_file_has_data(dir / "pos.sqlite"));
  {
    auto c = db::SqliteConnection::open(dir / "pos.sqlite");
    c->batch("INSERT INTO sales VALUES ('s')");
  }
  EXPECT_TRUE(sqlite_file_has_data(dir / "pos.sqlite"));
}

}  // namespace
}  // namespace kr::app
