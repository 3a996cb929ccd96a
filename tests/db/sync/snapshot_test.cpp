// Snapshots on both dialects: a SQLite file stamped with the revision it
// reflects, in which no secret and no private row survives, not even in the
// file's free space.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "db/move/shop_move.h"
#include "db/open/open_database.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "db/sync/snapshot.h"
#include "tests/support/dialects.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

using test::DialectTest;

class Snapshot : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_.reset();
    const DatabaseTarget target =
        sqlite() ? DatabaseTarget(SqliteTarget{dir_ / "pos.sqlite"}) : DatabaseTarget(PostgresTarget{pg_url()});
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target}, open_database(target));
    install_change_journal(*db_);
  }
  void sql(const std::string& text) { db_->run([&](Connection& c) { c.batch(text); }); }
  // A new empty private file, as the route makes it.
  std::filesystem::path target(const std::string& name) {
    const auto p = dir_ / name;
    ::close(::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    return p;
  }
  static std::string bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::unique_ptr<DbState> db_;
};

TEST_P(Snapshot, StampedStrippedAndFollowedByTheFeed) {
  const std::string now = "'2026-01-01T00:00:00.000Z'";
  sql("INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, badge_code, badge_lookup, kept_session, "
      "lookup_key, created_at, updated_at) VALUES ('u1', 'Lina', 'cashier', 'HASH-SECRET-1', 'LOOKUP-SECRET-1', "
      "'BADGE-SECRET-1', 'BADGELOOKUP-SECRET-1', 'KEPT-SESSION-SECRET-1', 'LOOKUP-KEY-SECRET-1', " + now + ", " +
      now + ");"
      "INSERT INTO app_settings (key, value_json, updated_at) VALUES "
      "('auth.instance-secret', '\"SIGNING-SECRET-1\"', " + now + "),"
      "('kr-backup-recovery-code', '\"RECOVERY-SECRET-1\"', " + now + "),"
      "('kr-user-profiles', '[{\"pin\":\"PROFILE-SECRET-1\"}]', " + now + "),"
      "('shop.note', '\"dpapi-machine:SEALED-SECRET-2\"', " + now + "),"
      "('store.name', '\"Chez Lina\"', " + now + ");"
      "INSERT INTO employees (id, employee_number, name, phone, address, employment_start, pay_basis, base_rate, "
      "created_at, updated_at) VALUES ('e1', 'E1', 'Sami', 'PHONE-SECRET-1', 'ADDRESS-SECRET-1', '2025-01-01', "
      "'monthly', 98765.25, " + now + ", " + now + ");"
      "INSERT INTO contacts (id, type, name) VALUES ('c1', 'client', 'Nour');");
  // A history of journal entries, as a shop of years holds.
  sql(sqlite() ? "INSERT INTO sync_changes (table_name, row_key) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + "
                 "1 FROM n WHERE i < 3000) SELECT 'sales', '[\"s' || i || '\"]' FROM n"
               : "INSERT INTO sync_changes (table_name, row_key) SELECT 'sales', '[\"s' || i || '\"]' FROM "
                 "generate_series(1, 3000) AS i");
  const std::int64_t head = sync_current_rev(*db_);
  // The feed from the start carries none of them either.
  EXPECT_EQ(changes_page_json(sync_changes_since(*db_, 0, 500)).find("SECRET"), std::string::npos);

  const auto file = target("shop.sqlite");
  const std::int64_t rev = sync_snapshot_build(*db_, file);
  EXPECT_EQ(rev, head);
  const std::string raw = bytes(file);
  ASSERT_GT(raw.size(), 16u);
  EXPECT_EQ(raw.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(raw.find("SECRET"), std::string::npos);
  EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto snap = SqliteConnection::open(file, false);
  auto count = [&](const std::string& q) { return snap->one(q, {}, [](const Row& r) { return r.i64(0); }); };
  EXPECT_EQ(count("SELECT count(*) FROM contacts WHERE name = 'Nour'"), 1);
  // The journal is emptied (a copy from PostgreSQL never had one), and its
  // entries never travelled: no page of the copy was freed by the strip.
  if (sqlite()) EXPECT_EQ(count("SELECT count(*) FROM sync_changes"), 0);
  EXPECT_EQ(count("PRAGMA freelist_count"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_%'"), 0);
  EXPECT_EQ(snap->one("SELECT passkey_lookup || '|' || passkey_hash || '|' || COALESCE(badge_code, 'null') FROM users "
                      "WHERE id = 'u1'",
                      {}, [](const Row& r) { return r.text(0); }),
            "linked-u1||null");
  EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key = 'store.name'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM employees WHERE name = 'Sami' AND phone = '' AND base_rate = 0"), 1);
  snap.reset();

  // The feed after the stamp gives only what changed after the copy.
  sql("INSERT INTO contacts (id, type, name) VALUES ('c2', 'client', 'Rim');");
  const auto page = sync_changes_since(*db_, rev, 500);
  ASSERT_EQ(page.changes.size(), 1u);
  EXPECT_EQ(page.changes[0].key[0], "c2");
}

TEST_P(Snapshot, EmptyJournalAndMissingJournal) {
  sql("DELETE FROM sync_changes");
  EXPECT_EQ(sync_snapshot_build(*db_, target("a.sqlite")), 0);
  sql("DROP TABLE sync_changes");
  try {
    sync_snapshot_build(*db_, target("b.sqlite"));
    if (!sqlite()) ADD_FAILURE() << "a PostgreSQL snapshot without a journal";
  } catch (const Error& e) {
    if (!sqlite()) EXPECT_STREQ(e.what(), "sync:no-journal");
  }
}

// The copy is made beside the tills' writes: while another holder keeps the
// database lock, a snapshot still comes (one under the lock would never
// return here).
TEST_P(Snapshot, NeverTakesTheDatabaseLock) {
  const auto file = target("locked.sqlite");
  const std::int64_t rev = db_->run([&](Connection&) { return sync_snapshot_build(*db_, file); });
  EXPECT_EQ(rev, sync_current_rev(*db_));
  EXPECT_EQ(bytes(file).substr(0, 16), std::string("SQLite format 3\0", 16));
}

// Every value arrives as it was: texts with the characters a copy's own
// framing uses (tabs, line ends, backslashes), an empty text beside a NULL,
// Arabic, a flag, a fraction and a negative number. A table the
// shop holds no row of loses the rows the new file was seeded with.
TEST_P(Snapshot, ValuesArriveAsTheyWere) {
  const std::string odd = "a\tb\nc\\d\re «عربي» \\N";
  db_->run([&](Connection& c) {
    c.execute(sqlite() ? "INSERT INTO products (id, name, price, stock, barcodes, is_active, shelf, brand) "
                         "VALUES (?1, ?2, 0.1, -3, '[]', 0, NULL, '')"
                       : "INSERT INTO products (id, name, price, stock, barcodes, is_active, shelf, brand) "
                         "VALUES ($1, $2, 0.1, -3, '[]', FALSE, NULL, '')",
              {std::string("p\t1"), odd});
  });
  sql("DELETE FROM cash_locations");
  const auto file = target("values.sqlite");
  sync_snapshot_build(*db_, file);
  auto snap = SqliteConnection::open(file, false);
  snap->each("SELECT id, name, price, stock, is_active, shelf IS NULL, brand, typeof(price) FROM products", {},
             [&](const Row& r) {
               EXPECT_EQ(r.text(0), "p\t1");
               EXPECT_EQ(r.text(1), odd);
               EXPECT_EQ(r.real(2), 0.1);
               EXPECT_EQ(r.real(3), -3.0);
               EXPECT_EQ(r.i64(4), 0);
               EXPECT_EQ(r.i64(5), 1);
               EXPECT_EQ(r.text(6), "");
               EXPECT_EQ(r.text(7), "real");
             });
  EXPECT_EQ(snap->one("SELECT count(*) FROM products", {}, [](const Row& r) { return r.i64(0); }), 1);
  EXPECT_EQ(snap->one("SELECT count(*) FROM cash_locations", {}, [](const Row& r) { return r.i64(0); }), 0);
  // The plain indexes set aside during the copy are all back.
  EXPECT_GT(snap->one("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'products' AND sql "
                      "IS NOT NULL",
                      {}, [](const Row& r) { return r.i64(0); }),
            0);
  EXPECT_EQ(snap->one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); }), "ok");
}


// The drawer movements of pay stay on the PC whichever mark names them:
// their expense as source, their own id, the label of a pay expense, or the
// expense named in a reversal's note. Near misses travel.
TEST_P(Snapshot, PayMovementsStayWhateverNamesThem) {
  struct Case {
    const char* id;
    const char* source;  // nullptr: none
    const char* note;
    bool travels;
  };
  const Case cases[] = {
      {"m-source-staffpay", "expense-staffpay-7", "", false},
      {"m-source-payroll", "expense-payroll-2025-01", "", false},
      {"cash-expense-staffpay-9", nullptr, "", false},
      {"cash-expense-payroll-3", nullptr, "", false},
      {"m-label", nullptr, "Dépense · Salaires (janvier)", false},
      {"m-reversal", nullptr, "Annulation de expense-payroll-4", false},
      {"m-case", "Expense-staffpay-1", "", true},
      {"m-inside", "x-expense-staffpay-1", "Dépense · Loyer", true},
      {"m-short", "expense-staffpa", "Dépense · Salaire", true},
      {"m-plain", nullptr, "", true},
  };
  for (const Case& c : cases) {
    db_->run([&](Connection& conn) {
      conn.execute(conn.pick("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, "
                             "source_id) VALUES (?1, 'out', 10, '2026-01-01T00:00:00.000Z', ?2, 'u1', 'Amel', ?3)",
                             "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, "
                             "source_id) VALUES ($1, 'out', 10, '2026-01-01T00:00:00.000Z', $2, 'u1', 'Amel', $3)"),
                   {std::string(c.id), std::string(c.note),
                    c.source ? Value(std::string(c.source)) : Value(std::nullopt)});
    });
  }
  const auto file = target("pay.sqlite");
  sync_snapshot_build(*db_, file);
  auto snap = SqliteConnection::open(file, false);
  for (const Case& c : cases) {
    EXPECT_EQ(snap->exists("SELECT 1 FROM cash_movements WHERE id = ?1", {std::string(c.id)}), c.travels) << c.id;
  }
}

// A bank line matched to a pay expense's journal (pay sent from the bank)
// names the employee and what they were paid: the match stays on the PC, in
// the copy and in the feed, whichever pay names it. Other matches travel.
TEST_P(Snapshot, PayBankMatchesStayOnThePC) {
  sql("INSERT INTO bank_statements (id, bank_account_id, start_date, end_date, opening_balance, closing_balance, "
      "file_name, file_sha256, imported_at, imported_by, imported_by_name) VALUES ('st1', 'bank-main', "
      "'2026-01-01', '2026-01-31', 0, 0, 'releve.csv', 'h1', '2026-02-01T00:00:00.000Z', 'u1', 'Amel');"
      "INSERT INTO bank_statement_lines (id, statement_id, line_no, transaction_date, reference, description, "
      "amount) VALUES ('l1', 'st1', 1, '2026-01-31', 'R1', 'Virement', -450);");
  struct Case {
    const char* id;
    const char* journal;
    bool travels;
  };
  const Case cases[] = {
      {"m-pay-month", "gl-expense-expense-payroll-2026-01-e7", false},
      {"m-advance", "gl-expense-expense-staffpay-3", false},
      {"m-rent", "gl-expense-expense-17", true},
      {"m-sale", "gl-sale-s1", true},
      {"m-inside", "gl-sale-expense-payroll-1", true},
  };
  for (const Case& c : cases)
    sql("INSERT INTO bank_statement_matches (id, statement_line_id, journal_id, amount, created_at, created_by, "
        "created_by_name) VALUES ('" + std::string(c.id) + "', 'l1', '" + c.journal +
        "', -450, '2026-02-01T00:00:00.000Z', 'u1', 'Amel')");
  const std::string feed = changes_page_json(sync_changes_since(*db_, 0, 500));
  const auto file = target("bank.sqlite");
  sync_snapshot_build(*db_, file);
  auto snap = SqliteConnection::open(file, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(snap->exists("SELECT 1 FROM bank_statement_matches WHERE id = ?1", {std::string(c.id)}), c.travels);
    EXPECT_EQ(feed.find(c.journal) != std::string::npos, c.travels);
  }
}

// Rows the server holds but SQLite's own constraints refuse. A NULL where
// the copy's column has a default takes the default; one where it has none
// ends the copy with the table's name, also while the rows behind it are
// still arriving, and leaves the shop's database as usable as before: the
// next copy comes once the row is mended.
TEST_P(Snapshot, RowsSqliteRefuses) {
  if (sqlite()) GTEST_SKIP() << "only a copy from PostgreSQL writes rows one by one";
  sql("ALTER TABLE products ALTER COLUMN name DROP NOT NULL;"
      "ALTER TABLE products ALTER COLUMN category DROP NOT NULL;"
      "INSERT INTO products (id, name, price, stock, barcodes) VALUES ('p-bad', NULL, 1, 1, '[]');"
      "INSERT INTO products (id, name, price, stock, barcodes, category) VALUES ('p-nocat', 'Sans', 1, 1, '[]', NULL);"
      "INSERT INTO products (id, name, price, stock, barcodes) SELECT 'p-' || i, repeat('x', 200), 1, 1, '[]' "
      "FROM generate_series(1, 40000) AS i;");
  try {
    sync_snapshot_build(*db_, target("refused.sqlite"));
    ADD_FAILURE() << "a copy with a row SQLite refuses";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("products: NOT NULL constraint failed", 0), 0u) << e.what();
  }
  sql("UPDATE products SET name = 'Article' WHERE id = 'p-bad'");
  const auto file = target("mended.sqlite");
  EXPECT_EQ(sync_snapshot_build(*db_, file), sync_current_rev(*db_));
  auto snap = SqliteConnection::open(file, false);
  EXPECT_EQ(snap->one("SELECT count(*) FROM products", {}, [](const Row& r) { return r.i64(0); }), 40002);
  EXPECT_EQ(snap->one("SELECT typeof(category) || ':' || category FROM products WHERE id = 'p-nocat'", {},
                      [](const Row& r) { return r.text(0); }),
            "text:");
}

KR_BOTH_DIALECTS(Snapshot);

// Every object and every value of a snapshot file, each with its storage
// class, table by table in a fixed order: two copies of one shop compare equal
// when a phone could tell them apart by no query. Left out is what belongs to
// the file rather than to the shop: the journal's tables (emptied, and absent
// from a copy of a database that keeps its journal elsewhere), the query
// planner's statistics, the schema markers, and the mark a move leaves.
std::string file_content(const std::filesystem::path& file) {
  auto snap = SqliteConnection::open(file, false);
  const std::string own = "(name LIKE 'sync\\_%' ESCAPE '\\' OR name IN ('sqlite_stat1', 'schema_migrations'))";
  std::string out;
  snap->each("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND NOT " + own +
                 " AND tbl_name NOT LIKE 'sync\\_%' ESCAPE '\\' ORDER BY type, name",
             {}, [&](const Row& r) { out += r.text(0) + " " + r.text(1) + ": " + r.text(2) + "\n"; });
  const auto tables = snap->list("SELECT name FROM sqlite_master WHERE type = 'table' AND NOT " + own + " ORDER BY name",
                                 {}, [](const Row& r) { return r.text(0); });
  for (const auto& t : tables) {
    const auto cols = snap->list("PRAGMA table_info(\"" + t + "\")", {}, [](const Row& r) { return r.text(1); });
    std::string list;
    // A blob as its bytes in hex: JSON holds no blob.
    for (const auto& c : cols)
      list += (list.empty() ? "" : ", ") + ("typeof(\"" + c + "\"), CASE WHEN typeof(\"" + c + "\") = 'blob' THEN hex(\"" +
                                            c + "\") ELSE \"" + c + "\" END");
    std::string where;
    if (t == "sqlite_sequence") where = " WHERE name NOT LIKE 'sync\\_%' ESCAPE '\\'";
    if (t == "app_settings") where = " WHERE key <> 'migration.sqlite-source-id'";
    const auto rows = snap->list("SELECT json_array(" + list + ") AS v FROM \"" + t + "\"" + where + " ORDER BY v", {},
                                 [](const Row& r) { return r.opt_text(0).value_or(""); });
    for (const auto& row : rows) out += t + ": " + row + "\n";
  }
  return out;
}

// A SQLite shop is copied one of two ways: its rows less the emptied tables
// (a shop with its history, whose journal holds an entry per row) or the
// whole file, stripped after (a catalogue older than its journal). Either
// way the copy holds what the file's own copy stripped on its own connection
// holds, no secret lies anywhere in its bytes, the triggers the strip keeps
// still fire and the journal's are gone. A table without rowids travels too.
TEST(SnapshotOfAFile, EitherWayHoldsTheStrippedShop) {
  struct Case {
    const char* shape;
    bool journal_kept;
  };
  for (const Case& shape : {Case{"history: an entry per row", true}, Case{"catalogue older than its journal", false}}) {
    SCOPED_TRACE(shape.shape);
    test::TempDir dir;
    const DatabaseTarget target = SqliteTarget{dir / "pos.sqlite"};
    DbState db(ResolvedDbConfig{{}, target}, open_database(target));
    install_change_journal(db);
    const std::string now = "'2026-01-01T00:00:00.000Z'";
    db.run([&](Connection& c) {
      c.batch("INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, badge_code, badge_lookup, created_at, "
              "updated_at) VALUES ('u1', 'Lina', 'cashier', 'HASH-SECRET-1', 'LOOKUP-SECRET-1', 'BADGE-SECRET-1', "
              "'BADGELOOKUP-SECRET-1', " + now + ", " + now + ");"
              "INSERT INTO app_settings (key, value_json, updated_at) VALUES "
              "('auth.instance-secret', '\"SIGNING-SECRET-1\"', " + now + "), ('store.name', '\"Chez Lina\"', " +
              now + ");"
              "INSERT INTO employees (id, employee_number, name, phone, address, employment_start, pay_basis, "
              "base_rate, created_at, updated_at) VALUES ('e1', 'E1', 'Sami', 'PHONE-SECRET-1', 'ADDRESS-SECRET-1', "
              "'2025-01-01', 'monthly', 98765.25, " + now + ", " + now + ");"
              // A paid month, whose rows refuse deletes by trigger.
              "INSERT INTO payroll_periods (id, period_number, start_date, end_date, status, total_net, created_at) "
              "VALUES ('pp1', '2025-12', '2025-12-01', '2025-12-31', 'draft', 54321, " + now + ");"
              "INSERT INTO payroll_entries (period_id, employee_id, employee_number, employee_name, pay_basis, units, "
              "base_rate, base_pay, net_pay, note) VALUES ('pp1', 'e1', 'E1', 'Sami', 'monthly', 1, 54321, 54321, "
              "54321, 'PAYNOTE-SECRET-1');"
              "UPDATE payroll_periods SET status = 'paid' WHERE id = 'pp1';"
              "INSERT INTO products (id, name, price, stock, barcodes) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
              "SELECT i + 1 FROM n WHERE i < 2000) SELECT 'p-' || i, 'Article ' || i, i * 0.5, i % 9, "
              "'[\"' || (4000000 + i) || '\"]' FROM n;");
      // A table without rowids, which travels with either copy.
      c.batch("CREATE TABLE shelf_labels (code TEXT PRIMARY KEY, label TEXT) WITHOUT ROWID;"
              "INSERT INTO shelf_labels VALUES ('A1', 'Entrée');");
      if (!shape.journal_kept) c.batch("DELETE FROM sync_changes");
    });
    const std::int64_t head = sync_current_rev(db);

    const auto made = dir / "made.sqlite";
    ::close(::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    EXPECT_EQ(sync_snapshot_build(db, made), head);
    // The reference: the whole file, stripped on a connection of its own.
    const auto whole = dir / "whole.sqlite";
    db.run([&](Connection& c) { c.batch("VACUUM INTO '" + whole.string() + "'"); });
    snapshot_strip_private(*SqliteConnection::open(whole, false));
    EXPECT_EQ(file_content(made), file_content(whole));

    std::ifstream in(made, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(raw.find("SECRET"), std::string::npos);
    auto snap = SqliteConnection::open(made, false);
    const auto count = [&](const std::string& q) { return snap->one(q, {}, [](const Row& r) { return r.i64(0); }); };
    EXPECT_EQ(snap->one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); }), "ok");
    EXPECT_EQ(count("SELECT count(*) FROM payroll_entries") + count("SELECT count(*) FROM sync_changes"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name GLOB 'kr_sync1_*'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'payroll_paid_no_delete'"), 1);
    snap->batch("INSERT INTO products (id, name, price, stock, barcodes) VALUES ('p-new', 'Neuf', 1, 1, '[\"777\"]')");
    EXPECT_EQ(count("SELECT count(*) FROM product_codes WHERE code = '777'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM shelf_labels"), 1);
  }
}

// From PostgreSQL, a table large enough to have its indexes sorted after its
// rows and a small one whose rows go into its indexes as they come both
// arrive with every index of the schema, each holding exactly its table's
// rows, and a row is found through them.
TEST(SnapshotFromPostgres, LargeAndSmallTablesKeepEveryIndex) {
  KR_REQUIRE_PG();
  test::TempDir dir;
  test::PgDatabase pgdb;
  const DatabaseTarget target = PostgresTarget{pgdb.url()};
  DbState db(ResolvedDbConfig{{}, target}, open_database(target));
  install_change_journal(db);
  std::int64_t size = 0;
  for (int batch = 0; size < kSnapshotIndexAfterBytes && batch < 64; ++batch) {
    db.run([&](Connection& c) {
      c.execute("INSERT INTO products (id, name, barcodes) SELECT 'g' || ($1::bigint * 10000 + i), repeat('n', 200) || i, "
                "'[]' FROM generate_series(1, 10000) AS i",
                {static_cast<std::int64_t>(batch)});
      size = c.one("SELECT pg_relation_size('products')", {}, [](const Row& r) { return r.i64(0); });
    });
  }
  ASSERT_GE(size, kSnapshotIndexAfterBytes);
  db.run([](Connection& c) {
    c.batch("INSERT INTO product_codes (code, product_id) VALUES ('3000', 'g7'), ('3001', 'g8'), ('3000', 'g9')");
  });
  const std::int64_t products =
      db.run([](Connection& c) { return c.one("SELECT count(*) FROM products", {}, [](const Row& r) { return r.i64(0); }); });

  const auto file = dir / "copy.sqlite";
  ::close(::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
  sync_snapshot_build(db, file);
  auto snap = SqliteConnection::open(file, false);
  EXPECT_EQ(snap->one("PRAGMA integrity_check", {}, [](const Row& r) { return r.text(0); }), "ok");
  const auto indexes = [&](const std::string& table) {
    return snap->list("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 ORDER BY name", {table},
                      [](const Row& r) { return r.text(0); });
  };
  const auto count = [&](const std::string& sql) { return snap->one(sql, {}, [](const Row& r) { return r.i64(0); }); };
  // The schema of a new shop file names the indexes each table must have.
  const auto empty = dir / "empty.sqlite";
  { auto made = open_database(DatabaseTarget(SqliteTarget{empty})); }
  auto fresh = SqliteConnection::open(empty, false);
  for (const std::string table : {"products", "product_codes"}) {
    EXPECT_EQ(indexes(table), fresh->list("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                                          "ORDER BY name",
                                          {table}, [](const Row& r) { return r.text(0); }))
        << table;
  }
  EXPECT_EQ(count("SELECT count(*) FROM products"), products);
  EXPECT_EQ(count("SELECT count(*) FROM products INDEXED BY idx_products_brand WHERE brand_id IS NULL"), products);
  EXPECT_EQ(count("SELECT count(*) FROM product_codes INDEXED BY idx_product_codes_code WHERE code = '3000'"), 2);
}

// A shop moved from its SQLite file into PostgreSQL hands a phone the same
// copy as before the move: same schema, same rows with the same values and
// storage classes, the same private rows and columns taken out. The shop's
// rows are written out of key order, with the values a copy's own framing
// uses and the private rows the strip removes.
TEST(SnapshotOfAMovedShop, HoldsWhatTheFileCopyHeld) {
  KR_REQUIRE_PG();
  test::TempDir dir;
  const std::filesystem::path file = dir / "pos.sqlite";
  const std::string now = "'2026-01-01T00:00:00.000Z'";
  std::string sqlite_copy;
  {
    const DatabaseTarget target = SqliteTarget{file};
    DbState db(ResolvedDbConfig{{}, target}, open_database(target));
    install_change_journal(db);
    db.run([&](Connection& c) {
      c.batch("BEGIN");
      for (int i : {7, 3, 9, 1, 5}) {
        const std::string n = std::to_string(i);
        c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes, is_active, shelf, brand, category) "
                  "VALUES (?1, ?2, ?3, ?4, 0.3, ?5, ?6, NULL, '', 'Famille')",
                  {"p-" + n, "Article\t" + n + "\n«عربي» \\N", 0.1 * i, -i, "[\"30000" + n + "\"]", i % 2});
        c.execute("INSERT INTO sales (id, timestamp, register_id, business_date, items_json, subtotal, total, "
                  "payment_method, cashier_name, cashier_id, client_number) VALUES (?1, ?2, 'reg-1', '2025-12-3' "
                  "|| ?3, '[{\"id\":\"p-' || ?3 || '\",\"quantity\":2}]', 20.5, 20.5, 'cash', 'Amel', 'u1', ?3)",
                  {"s-" + n, "2025-12-3" + n + "T10:00:00.000Z", static_cast<std::int64_t>(i % 2)});
        c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
                  "VALUES (?1, 'sale', 20.5, ?2, '', 'u1', 'Amel', ?3)",
                  {"cash-for-s-" + n, "2025-12-3" + n + "T10:00:00.000Z", "s-" + n});
      }
      // More rows than one statement of the copy takes, and a remainder.
      c.batch("INSERT INTO products (id, name, price, stock, barcodes, shelf) WITH RECURSIVE n(i) AS (SELECT 10 "
              "UNION ALL SELECT i + 1 FROM n WHERE i < 110) SELECT 'p-' || i, 'Article ' || i, i * 0.25, i % 7 - 3, "
              "'[]', CASE WHEN i % 3 = 0 THEN NULL ELSE 'R' || i END FROM n;");
      c.batch(
          "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) VALUES "
          "('cash-expense-staffpay-1', 'expense', -900, " + now + ", 'PAY-SECRET-1', 'u1', 'Amel', "
          "'expense-staffpay-1');"
          "INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, badge_code, badge_lookup, created_at, "
          "updated_at) VALUES ('u1', 'Lina', 'cashier', 'HASH-SECRET-1', 'LOOKUP-SECRET-1', 'BADGE-SECRET-1', "
          "'BADGELOOKUP-SECRET-1', " + now + ", " + now + ");"
          "INSERT INTO app_settings (key, value_json, updated_at) VALUES "
          "('auth.instance-secret', '\"SIGNING-SECRET-1\"', " + now + "), ('store.name', '\"Chez Lina\"', " + now + ");"
          "INSERT INTO employees (id, employee_number, name, phone, address, employment_start, pay_basis, base_rate, "
          "created_at, updated_at) VALUES ('e1', 'E1', 'Sami', 'PHONE-SECRET-1', 'ADDRESS-SECRET-1', '2025-01-01', "
          "'monthly', 98765.25, " + now + ", " + now + ");"
          "INSERT INTO contacts (id, type, name, balance, vat_rate) VALUES ('c2', 'client', 'Rim', -12.75, NULL), "
          "('c1', 'client', 'Nour', 0, 0.19);");
      // An integer column's extremes, which travel as four bytes.
      c.batch("UPDATE sales SET client_number = -2147483648 WHERE id = 's-3';"
              "UPDATE sales SET client_number = 2147483647 WHERE id = 's-9';");
      // An attachment holding every byte value, as a blob travels.
      std::string every_byte;
      for (int b = 0; b < 256; ++b) every_byte += {"0123456789abcdef"[b / 16], "0123456789abcdef"[b % 16]};
      c.batch("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, "
              "user_name) VALUES ('x1', " + now + ", '2026-01-01', 'Fournitures', 12.5, 'cash', 'u1', 'Amel');"
              "INSERT INTO expense_attachments (id, expense_id, file_name, mime_type, byte_size, sha256, content, "
              "uploaded_at, uploaded_by, uploaded_by_name) VALUES ('xa1', 'x1', 'ticket.bin', "
              "'application/octet-stream', 256, '', X'" + every_byte + "', " + now + ", 'u1', 'Amel');");
      c.batch("COMMIT");
    });
    const auto made = dir / "from-file.sqlite";
    ::close(::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    sync_snapshot_build(db, made);
    sqlite_copy = file_content(made);
    db.run([](Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  test::PgDatabase pgdb;
  const DatabaseTarget target = PostgresTarget{pgdb.url()};
  DbState moved(ResolvedDbConfig{{}, target, DatabaseConfigSource::SavedFile}, open_database(target));
  move::shop_move_run(moved, file);
  install_change_journal(moved);
  const auto made = dir / "from-postgres.sqlite";
  ::close(::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
  sync_snapshot_build(moved, made);
  const std::string pg_copy = file_content(made);

  EXPECT_NE(sqlite_copy.find("products: "), std::string::npos);
  EXPECT_NE(sqlite_copy.find("\"blob\",\"000102"), std::string::npos);
  EXPECT_EQ(sqlite_copy.find("SECRET"), std::string::npos);
  EXPECT_EQ(pg_copy, sqlite_copy);
}

}  // namespace
}  // namespace kr::db
