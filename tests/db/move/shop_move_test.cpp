// Moving a whole SQLite shop file into a new PostgreSQL shop database: every
// table arrives with the file's rows, sequences continue, both marks are
// written, a second run moves nothing, and any failure leaves the target
// exactly as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/move/shop_move.h"
#include "db/move/shop_move_proof.h"
#include "db/move/sqlite_source_id.h"
#include "db/open/open_database.h"
#include "db/open/schema_level.h"
#include "db/sync/change_journal.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db::move {
namespace {

std::string one_text(Connection& c, const std::string& sql) {
  // Any single column, read as text in both dialects.
  return c.one("SELECT CAST(x AS TEXT) FROM (" + sql + ") AS q(x)", {},
               [](const Row& r) { return r.is_null(0) ? std::string("NULL") : r.text(0); });
}
std::int64_t count(Connection& c, const std::string& sql) {
  return c.one(sql, {}, [](const Row& r) { return r.i64(0); });
}

// Everything a move could change: the tables and their columns, every row,
// every sequence's position.
std::vector<std::string> pg_dump(Connection& c) {
  std::vector<std::string> out;
  const auto tables = c.list("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1", {},
                             [](const Row& r) { return r.text(0); });
  for (const auto& t : tables) {
    out.push_back(t + ": " + one_text(c, "SELECT string_agg(column_name::text || ' ' || data_type::text, ', ' ORDER BY "
                                         "ordinal_position) FROM information_schema.columns WHERE table_schema = "
                                         "current_schema() AND table_name = '" + t + "'"));
    out.push_back(one_text(c, "SELECT COALESCE(string_agg(x::text, E'\\n' ORDER BY x::text), '') FROM \"" + t + "\" x"));
  }
  for (auto& s : c.list("SELECT sequencename::text || ' ' || COALESCE(last_value::text, '-') FROM pg_sequences "
                        "WHERE schemaname = current_schema() ORDER BY 1",
                        {}, [](const Row& r) { return r.text(0); })) {
    out.push_back(s);
  }
  return out;
}

class ShopMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pgdb_ = std::make_unique<test::PgDatabase>();
    target_ = std::make_unique<DbState>(ResolvedDbConfig{{}, PostgresTarget{pgdb_->url()}, DatabaseConfigSource::SavedFile},
                                        open_database(PostgresTarget{pgdb_->url()}));
    file_ = dir_ / "pos.sqlite";
    sqlite_ = open_database(SqliteTarget{file_});
  }
  Connection& pg() {
    if (!pg_) pg_ = PgConnection::connect(pgdb_->url());
    return *pg_;
  }
  std::string move_error() {
    try {
      shop_move_run(*target_, file_);
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgDatabase> pgdb_;
  std::unique_ptr<DbState> target_;
  std::filesystem::path file_;
  std::unique_ptr<Connection> sqlite_;
  std::unique_ptr<Connection> pg_;
};

TEST_F(ShopMoveTest, MovesEveryTableOnceWithSequencesAndMarks) {
  auto& s = *sqlite_;
  s.execute("INSERT INTO products (id, name) VALUES ('p1', 'Pain'), ('p2', 'Lait')");
  for (int i = 0; i < 3; ++i) {
    s.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
              "VALUES ('p1', 2, 2, 1.5, '0')");
  }
  s.execute("INSERT INTO contacts (id, type, name) VALUES ('c-file', 'customer', 'O''Brien')");
  s.batch("CREATE TABLE IF NOT EXISTS sync_changes (rev INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT, row_key TEXT, "
          "deleted INTEGER); INSERT INTO sync_changes (table_name, row_key, deleted) VALUES ('contacts', 'c-file', 0)");
  // A table of the file that the shop lacks, with values of three kinds;
  // another that is empty.
  s.batch("CREATE TABLE till_notes (id INTEGER, body, weight, photo); CREATE TABLE till_empty (id INTEGER)");
  s.execute("INSERT INTO till_notes VALUES (1, 'hello', 1.5, x'00ff'), (2, NULL, 2, NULL)");
  const auto sqlite_count_of = [&](const std::string& t) { return count(s, "SELECT COUNT(*) FROM \"" + t + "\""); };
  journal_identity_install(s);
  const std::string file_journal = sync_journal_identity(s);

  // The shop database holds rows of its own: replaced where the file has the
  // table, kept where it does not.
  pg().batch("INSERT INTO contacts (id, type, name) VALUES ('c-shop', 'customer', 'Shop')");
  pg().batch("CREATE TABLE shop_only (id integer); INSERT INTO shop_only VALUES (1), (2)");
  // purchase_items is moved empty: its sequence starts again at 1.
  pg().batch("SELECT setval(pg_get_serial_sequence('purchase_items', 'id'), 50)");

  // The file's schema_migrations ids that the shop lacks are the only rows
  // of that table that arrive.
  const auto shop_ids = pg().list("SELECT id FROM schema_migrations", {}, [](const Row& r) { return r.text(0); });
  std::uint64_t new_ids = 0;
  s.each("SELECT id FROM schema_migrations", {}, [&](const Row& r) {
    new_ids += std::find(shop_ids.begin(), shop_ids.end(), r.text(0)) == shop_ids.end() ? 1 : 0;
  });

  const auto outcome = shop_move_run(*target_, file_);
  EXPECT_TRUE(outcome.moved);

  std::uint64_t rows = 0, tables = 0;
  const auto moved = shop_move_list_tables(s);
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "sync_changes"), 0);
  for (const auto& t : moved) {
    const bool in_pg = count(pg(), "SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = '" +
                                       t + "'") == 1;
    if (t == "till_empty") {
      EXPECT_FALSE(in_pg) << "an empty table the shop lacks is not created";
      continue;
    }
    ASSERT_TRUE(in_pg) << t;
    ++tables;
    const auto n = sqlite_count_of(t);
    rows += t == "schema_migrations" ? new_ids : static_cast<std::uint64_t>(n);
    if (t != "schema_migrations") EXPECT_EQ(count(pg(), "SELECT COUNT(*) FROM \"" + t + "\""), n) << t;
  }
  EXPECT_EQ(outcome.tables, tables);
  EXPECT_EQ(outcome.rows, rows);

  EXPECT_EQ(count(pg(), "SELECT COUNT(*) FROM contacts WHERE id = 'c-shop'"), 0);
  EXPECT_EQ(one_text(pg(), "SELECT name FROM contacts WHERE id = 'c-file'"), "O'Brien");
  EXPECT_EQ(count(pg(), "SELECT COUNT(*) FROM shop_only"), 2);
  EXPECT_EQ(count(pg(), "SELECT COUNT(*) FROM pg_tables WHERE tablename = 'sync_changes'"), 0)
      << "the file's change feed stays behind";
  EXPECT_EQ(one_text(pg(), "SELECT string_agg(column_name::text || ' ' || data_type::text, ', ' ORDER BY ordinal_position) "
                           "FROM information_schema.columns WHERE table_name = 'till_notes'"),
            "id bigint, body text, weight double precision, photo bytea");
  EXPECT_EQ(one_text(pg(), "SELECT string_agg(x::text, ';' ORDER BY id) FROM till_notes x"),
            "(1,hello,1.5,\"\\\\x00ff\")" ";(2,,2,)");

  // Sequences continue after the moved keys, or start at 1 when moved empty.
  EXPECT_EQ(one_text(pg(), "SELECT nextval(pg_get_serial_sequence('inventory_batches', 'id'))"), "4");
  EXPECT_EQ(one_text(pg(), "SELECT nextval(pg_get_serial_sequence('purchase_items', 'id'))"), "1");

  // Both marks, with one time stamp.
  auto file_conn = SqliteConnection::open(file_, false);
  const std::string merge_id = std::string(kMergeIdPrefix) + sqlite_source_id(*file_conn);
  EXPECT_EQ(count(pg(), "SELECT COUNT(DISTINCT applied_at) FROM schema_migrations WHERE id IN ('" +
                            std::string(kShopMovedMark) + "', '" + merge_id + "')"),
            1);
  EXPECT_EQ(count(pg(), "SELECT COUNT(*) FROM schema_migrations WHERE id IN ('" + std::string(kShopMovedMark) + "', '" +
                            merge_id + "')"),
            2);

  // A second run finds the mark and writes nothing.
  pg().batch("UPDATE contacts SET name = 'Changed' WHERE id = 'c-file'");
  const auto before = pg_dump(pg());
  EXPECT_EQ(shop_move_run(*target_, file_), MoveOutcome{});
  EXPECT_EQ(pg_dump(pg()), before);

  // The file's journal stays behind with its identity; the shop database's
  // own journal has another, so a phone holding a cursor of the file learns
  // that it must copy the shop again.
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "sync_identity"), 0);
  install_change_journal(*target_);
  const std::string shop_journal = sync_journal_identity(pg());
  EXPECT_FALSE(file_journal.empty());
  EXPECT_FALSE(shop_journal.empty());
  EXPECT_NE(shop_journal, file_journal);
  install_change_journal(*target_);
  EXPECT_EQ(sync_journal_identity(pg()), shop_journal) << "drawn once";
}

// The shop opens again once moved, its change journal in place, when the
// opening itself writes to the sales (the receipt codes of rows written
// straight into the table): the journal's deferred notes of those writes are
// still pending while the rest of the opening goes on.
TEST_F(ShopMoveTest, AMovedShopWithItsJournalOpensAgain) {
  sqlite_->execute("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
                   "('s1', '2024-05-02T09:00:00.000Z', '[]', 12, 'cash')");
  shop_move_run(*target_, file_);
  install_change_journal(*target_);
  pg().batch("UPDATE sales SET receipt_code = NULL");
  EXPECT_NO_THROW(open_database(PostgresTarget{pgdb_->url()}));
  EXPECT_NE(one_text(pg(), "SELECT COALESCE(receipt_code, '') FROM sales WHERE id = 's1'"), "");
}

// A failure anywhere, even in the last table, leaves every table, sequence
// and mark as it was.
TEST_F(ShopMoveTest, AnyFailureLeavesTheTargetAsItWas) {
  sqlite_->execute("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  sqlite_->execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
                   "VALUES ('p1', 2, 2, 1.5, '0')");
  pg().batch("INSERT INTO contacts (id, type, name) VALUES ('c-shop', 'customer', 'Shop')");
  const auto before = pg_dump(pg());

  // The last table in name order mixes files and numbers in a column the
  // shop lacks.
  sqlite_->batch("CREATE TABLE zz_last (id INTEGER, v); INSERT INTO zz_last VALUES (1, x'01'), (2, 5)");
  EXPECT_EQ(move_error(), "zz_last.v mixes pictures or files with other values");
  EXPECT_EQ(pg_dump(pg()), before);

  // Values that cannot be carried, in two tables: the run reports them all.
  sqlite_->batch("DROP TABLE zz_last");
  sqlite_->execute("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'customer', 'A', 'beaucoup')");
  sqlite_->execute("UPDATE inventory_batches SET unit_cost = 1e999");
  EXPECT_EQ(move_error(),
            "2 values cannot be carried:\n"
            "- contacts (id c1): balance holds \xE2\x80\x9C" "beaucoup\xE2\x80\x9D where a number is expected\n"
            "- inventory_batches (id 1): unit_cost holds a number that is not finite");
  EXPECT_EQ(pg_dump(pg()), before);
}

// A file a newer program opened is not moved: its rows stay out of the shop,
// and so does its level, which would shut this program out of the shop.
TEST_F(ShopMoveTest, AFileOfANewerProgramIsNotMoved) {
  sqlite_->execute("INSERT INTO products (id, name) VALUES ('p1', 'Pain')");
  sqlite_->execute("INSERT INTO schema_migrations (id, applied_at) VALUES (?1, '2030-01-01T00:00:00Z')",
                   {schema_level_marker(kSchemaLevel + 1)});
  const auto before = pg_dump(pg());
  EXPECT_EQ(move_error(), kNewerSchemaText);
  EXPECT_EQ(pg_dump(pg()), before);
}

// A kept copy carries the digest of the state it was made from, and any
// change to what a move carries gives another digest, while writes another
// program makes during the move leave both the copy and its proof alone.
TEST_F(ShopMoveTest, AKeptCopyCarriesTheDigestOfWhatItWasMadeFrom) {
  sqlite_->execute("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'customer', 'Amel', 12.5)");
  sqlite_source_id(*sqlite_);  // the move would write it first
  const auto digest = [&] {
    auto s = SqliteConnection::open(file_, false);
    SqliteReadSnapshot snapshot(*s);
    return sqlite_content_digest(*s);
  };
  const std::string made_from = digest();
  EXPECT_EQ(made_from.size(), 64u);
  EXPECT_EQ(digest(), made_from) << "the same file, the same digest";
  EXPECT_EQ(shop_move_run(*target_, file_, /*keep_proof=*/true).moved, true);
  EXPECT_EQ(shop_move_proof_read(pg()), made_from);
  shop_move_proof_clear(pg());
  EXPECT_EQ(shop_move_proof_read(pg()), std::nullopt);

  struct Change {
    const char* what;
    const char* sql;
  };
  const Change changes[] = {
      {"a value", "UPDATE contacts SET name = 'Amal' WHERE id = 'c1'"},
      {"a number", "UPDATE contacts SET balance = 12.75 WHERE id = 'c1'"},
      {"a row added", "INSERT INTO contacts (id, type, name) VALUES ('c2', 'customer', 'B')"},
      {"a row removed", "DELETE FROM contacts WHERE id = 'c2'; DELETE FROM contacts WHERE id = 'c1'"},
      {"a table of the file's own", "CREATE TABLE zz_notes (v TEXT)"},
      {"a column", "ALTER TABLE zz_notes ADD COLUMN w TEXT"},
  };
  std::vector<std::string> seen{made_from};
  for (const auto& change : changes) {
    sqlite_->batch(change.sql);
    const std::string now = digest();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), now), 0) << change.what;
    seen.push_back(now);
  }
  // Tables a move leaves behind do not count.
  const std::string before_journal = digest();
  sqlite_->batch(
      "CREATE TABLE IF NOT EXISTS sync_changes (rev INTEGER PRIMARY KEY, table_name TEXT, row_key TEXT, deleted INT);"
      "INSERT INTO sync_changes (table_name, row_key, deleted) VALUES ('contacts', 'x', 0)");
  EXPECT_EQ(digest(), before_journal);

  // Another writer during the snapshot: the reads inside it see the state
  // at its start.
  auto s = SqliteConnection::open(file_, false);
  {
    SqliteReadSnapshot snapshot(*s);
    const std::string inside = sqlite_content_digest(*s);
    sqlite_->execute("INSERT INTO contacts (id, type, name) VALUES ('c3', 'customer', 'C')");
    EXPECT_EQ(sqlite_content_digest(*s), inside);
  }
  EXPECT_NE(digest(), before_journal);
}

TEST_F(ShopMoveTest, RefusesWhatItCannotMove) {
  EXPECT_EQ(([&] {
              try {
                shop_move_run(*target_, dir_ / "missing.sqlite");
              } catch (const Error& e) {
                return std::string(e.what());
              }
              return std::string("no error");
            })(),
            "This PC's database file was not found");

  DbState local(ResolvedDbConfig{{}, SqliteTarget{dir_ / "other.sqlite"}, DatabaseConfigSource::SavedFile},
                open_database(SqliteTarget{dir_ / "other.sqlite"}));
  try {
    shop_move_run(local, file_);
    FAIL() << "a SQLite target was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A shop is moved into PostgreSQL only");
  }

  // A role that may not switch triggers off is not the shop's own.
  const std::string role = pgdb_->name() + "_plain";
  pg().batch(fmt::format("CREATE ROLE {} LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO {}", role, role));
  // The test server's URL names its superuser before "@".
  auto url = pgdb_->url();
  const auto user_start = url.find("://") + 3;
  url.replace(user_start, url.find('@') - user_start, role);
  {
    DbState plain(ResolvedDbConfig{{}, PostgresTarget{url}, DatabaseConfigSource::SavedFile}, PgConnection::connect(url));
    try {
      shop_move_run(plain, file_);
      FAIL() << "moved without the right to";
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("This database is not KR's own: permission denied")) << e.what();
    }
  }
  pg().batch(fmt::format("REASSIGN OWNED BY {0} TO CURRENT_USER; DROP OWNED BY {0}; DROP ROLE {0}", role));
}

// The server refuses a row (a rule the file did not have): that row is
// noted, the others of its batch arrive. The rows of a batch go out while it
// is read, so the refused one may come before, or after, some of its batch
// was sent; a table of many batches may hold one in each.
TEST(ShopMoveCopyTable, RefusedRowIsNotedAndTheRestArrive) {
  KR_REQUIRE_PG();
  struct Case {
    const char* what;
    int rows;
    std::vector<int> refused;  // rows whose code repeats row 7's
  };
  const Case cases[] = {
      {"a small table", 450, {301}},
      {"a refusal after part of its batch went out", 30000, {15000}},
      {"a refusal in two batches", 45000, {9, 15000, 44000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::PgDatabase pgdb;
    auto pg = PgConnection::connect(pgdb.url());
    test::TempDir dir;
    auto sqlite = SqliteConnection::open(dir / "f.sqlite", false);
    sqlite->batch("CREATE TABLE codes (id INTEGER, code TEXT); BEGIN");
    const std::string padding(40, 'x');  // some pieces go out before the batch ends
    const auto code = [&](int i) { return "c" + std::to_string(i) + padding; };
    for (int i = 1; i <= c.rows; ++i) {
      const bool refused = std::find(c.refused.begin(), c.refused.end(), i) != c.refused.end();
      sqlite->execute("INSERT INTO codes VALUES (?1, ?2)", {std::int64_t{i}, refused ? code(7) : code(i)});
    }
    sqlite->batch("COMMIT");
    pg->batch("CREATE TABLE codes (id bigint, code text UNIQUE)");
    pg->batch("BEGIN; SET LOCAL session_replication_role = replica");
    CarryReport report;
    const auto arrived = static_cast<std::uint64_t>(c.rows) - c.refused.size();
    EXPECT_EQ(shop_move_copy_table(*sqlite, *pg, "codes", report), std::optional<std::uint64_t>(arrived));
    ASSERT_EQ(report.count, c.refused.size());
    for (std::size_t k = 0; k < c.refused.size(); ++k) {
      EXPECT_TRUE(report.samples[k].starts_with("codes (id " + std::to_string(c.refused[k]) +
                                                "): duplicate key value violates unique constraint"))
          << report.samples[k];
    }
    EXPECT_EQ(count(*pg, "SELECT COUNT(*) FROM codes"), static_cast<std::int64_t>(arrived));
    EXPECT_EQ(count(*pg, "SELECT COUNT(DISTINCT code) FROM codes"), static_cast<std::int64_t>(arrived));
    pg->batch("ROLLBACK");
  }
}

// A column the shop's table lacks is added with the type of its values; one
// that holds only NULL has no type to give and stays behind.
TEST(ShopMoveCopyTable, ColumnsTheShopLacks) {
  KR_REQUIRE_PG();
  test::PgDatabase pgdb;
  auto pg = PgConnection::connect(pgdb.url());
  test::TempDir dir;
  auto sqlite = SqliteConnection::open(dir / "f.sqlite", false);
  sqlite->batch("CREATE TABLE notes (id INTEGER, body TEXT, mark, unused); "
                "INSERT INTO notes VALUES (1, 'a', 2.5, NULL), (2, 'b', 3, NULL)");
  pg->batch("CREATE TABLE notes (id bigint, body text, extra text DEFAULT 'kept'); INSERT INTO notes (id) VALUES (9)");
  pg->batch("BEGIN; SET LOCAL session_replication_role = replica");
  CarryReport report;
  EXPECT_EQ(shop_move_copy_table(*sqlite, *pg, "notes", report), std::optional<std::uint64_t>(2));
  EXPECT_EQ(pg->one("SELECT string_agg(column_name::text || ' ' || data_type::text, ', ' ORDER BY ordinal_position) "
                    "FROM information_schema.columns WHERE table_name = 'notes'",
                    {}, [](const Row& r) { return r.text(0); }),
            "id bigint, body text, extra text, mark double precision");
  EXPECT_EQ(pg->one("SELECT string_agg(x::text, ';' ORDER BY id) FROM notes x", {}, [](const Row& r) { return r.text(0); }),
            "(1,a,kept,2.5);(2,b,kept,3)");
  pg->batch("ROLLBACK");
}

}  // namespace
}  // namespace kr::db::move
