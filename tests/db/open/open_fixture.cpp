/*
 * Gives each test a connection opened through open_database, and turns results and failures into
 * plain values that one line can compare. SetUp and reopen both drop conn_ before they open the
 * same target, and the readers run on whichever connection is current. The error readers hand back
 * the message of a caught Error, or "<no error>" when nothing was thrown.
 */
#include "tests/db/open/open_fixture.h"

#include <algorithm>

#include "db/open/open_database.h"

namespace kr::test {

void OpenDbTest::SetUp() {
  DialectTest::SetUp();
  // A skip or fatal failure in the base SetUp returns from that function alone, so it must be
  // tested again here.
  if (IsSkipped() || HasFatalFailure()) return;
  conn_.reset();
  conn_ = db::open_database(target());
}

db::DatabaseTarget OpenDbTest::target() const {
  if (sqlite()) return db::SqliteTarget{dir_ / "pos.sqlite"};
  return db::PostgresTarget{pg_url()};
}

void OpenDbTest::reopen() {
  conn_.reset();
  conn_ = db::open_database(target());
}

std::int64_t OpenDbTest::count(const std::string& sql) {
  return conn_->one(sql, {}, [](const db::Row& r) { return r.i64(0); });
}

std::string OpenDbTest::text(const std::string& sql) {
  return conn_->one(sql, {}, [](const db::Row& r) { return r.opt_text(0).value_or("<null>"); });
}

std::string OpenDbTest::error_of(const std::string& sql) {
  try {
    conn_->execute(sql);
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

std::string OpenDbTest::open_error() {
  try {
    reopen();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

std::vector<std::string> database_snapshot(db::Connection& c) {
  std::vector<std::string> tables;
  if (c.is_sqlite()) {
    tables = c.list("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
                    [](const db::Row& r) { return r.text(0); });
  } else {
    tables = c.list("SELECT tablename::text FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename", {},
                    [](const db::Row& r) { return r.text(0); });
  }
  std::vector<std::string> out;
  for (const auto& t : tables) {
    std::string row_sql;
    if (c.is_sqlite()) {
      auto cols = c.list("SELECT name FROM pragma_table_info(?1)", {t}, [](const db::Row& r) { return r.text(0); });
      std::string expr;
      // Columns id and total give quote("id") || '|' || quote("total"). quote writes NULL as a
      // word, where a bare NULL would make the whole row NULL.
      for (const auto& col : cols) expr += (expr.empty() ? "" : " || '|' || ") + std::string("quote(\"") + col + "\")";
      row_sql = "SELECT " + expr + " FROM \"" + t + "\"";
    } else {
      row_sql = "SELECT x::text FROM \"" + t + "\" x";
    }
    auto rows = c.list(row_sql, {}, [](const db::Row& r) { return r.text(0); });
    // The query has no ORDER BY, so equal tables could otherwise list their rows differently.
    std::sort(rows.begin(), rows.end());
    out.push_back(t + ":");
    for (auto& r : rows) out.push_back("  " + r);
  }
  return out;
}

}  // namespace kr::test
