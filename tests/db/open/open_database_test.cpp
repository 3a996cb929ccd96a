// Opening a database: what a first opening leaves, that a second changes
// nothing, concurrent openings, older databases and the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "db/open/schema_level.h"
#include "db/store_profile/builtin_profile.h"
#include "tests/support/pg.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

using test::OpenDbTest;

class OpenDatabase : public OpenDbTest {};

// What the schema step governs on PostgreSQL: triggers with their
// definitions and states, indexes, columns, and the functions' bodies.
std::vector<std::string> pg_catalogue(Connection& c) {
  return c.list(
      "SELECT 'trigger ' || pg_get_triggerdef(oid) || ' ' || tgenabled::text FROM pg_trigger WHERE NOT tgisinternal "
      "UNION ALL SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname = current_schema() "
      "UNION ALL SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || "
      "' ' || COALESCE(column_default, '') FROM information_schema.columns WHERE table_schema = current_schema() "
      "UNION ALL SELECT 'function ' || proname || ' ' || md5(prosrc) FROM pg_proc "
      "WHERE pronamespace = current_schema()::regnamespace ORDER BY 1",
      {}, [](const Row& r) { return r.text(0); });
}

// The same on SQLite: every table, index and trigger as written (the
// statistics tables apart).
std::vector<std::string> sqlite_catalogue(Connection& c) {
  return c.list("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
                {}, [](const Row& r) { return r.text(0); });
}

// A database a newer program opened: its guards may differ from this
// program's and it records a level above this program's. Opening it here
// must not put this program's guards back nor run a step on it.
TEST_P(OpenDatabase, ADatabaseOfANewerProgramIsRefusedUntouched) {
  if (sqlite()) {
    conn_->batch(
        "DROP TRIGGER payroll_paid_line_no_delete;"
        "CREATE TRIGGER payroll_paid_line_no_delete BEFORE DELETE ON payroll_entries FOR EACH ROW "
        "WHEN OLD.payment_id IS NOT NULL OR OLD.id = 'newer' BEGIN SELECT RAISE(ABORT, 'newer guard'); END;"
        "DROP INDEX idx_products_family;");
  } else {
    conn_->batch(
        "CREATE OR REPLACE FUNCTION reject_paid_pay_line_mutation() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'newer guard'; END $$;"
        "DROP INDEX idx_products_family;");
  }
  // A row a step of this program would change, too.
  conn_->execute("DELETE FROM registers WHERE id = 'register-main'");
  conn_->execute(conn_->render("INSERT INTO schema_migrations (id, applied_at) VALUES ({p1}, '2030-01-01T00:00:00Z')"),
                 {schema_level_marker(kSchemaLevel + 1)});
  const auto catalogue = [&] { return sqlite() ? sqlite_catalogue(*conn_) : pg_catalogue(*conn_); };
  const auto schema_before = catalogue();
  const auto rows_before = test::database_snapshot(*conn_);

  EXPECT_EQ(open_error(), kNewerSchemaText);
  conn_ = connect();
  EXPECT_EQ(catalogue(), schema_before);
  EXPECT_EQ(test::database_snapshot(*conn_), rows_before);
  EXPECT_EQ(stored_schema_level(*conn_), kSchemaLevel + 1);
}

// A database of this program's level, of a lower one, or of a program that
// recorded none opens, and then records this program's level once.
TEST_P(OpenDatabase, AnEqualLowerOrUnmarkedLevelOpensAndIsRecorded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"equal", ""},
      {"lower", "DELETE FROM schema_migrations WHERE id LIKE 'schema-level-%';"
                "INSERT INTO schema_migrations (id, applied_at) VALUES ('schema-level-0', '2020-01-01T00:00:00Z')"},
      {"none", "DELETE FROM schema_migrations WHERE id LIKE 'schema-level-%'"},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    if (!change.empty()) conn_->batch(change);
    EXPECT_EQ(open_error(), "<no error>");
    EXPECT_EQ(stored_schema_level(*conn_), kSchemaLevel);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE id = '" + schema_level_marker(kSchemaLevel) + "'"), 1);
  }
}

TEST_P(OpenDatabase, FirstOpeningSeedsTheDatabase) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_accounts"), 13);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_mappings"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_accounts"), 1);
  EXPECT_EQ(text("SELECT name || '/' || COALESCE(machine_id, 'null') FROM registers WHERE id = 'register-main'"),
            "Caisse principale/null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM registers"), 1);
  // The seeded register has its cash location from the first opening on.
  const auto locations = conn_->list("SELECT id || ':' || kind || ':' || name FROM cash_locations ORDER BY id", {},
                                     [](const Row& r) { return r.text(0); });
  EXPECT_EQ(locations, (std::vector<std::string>{"bank-main:bank:Banque", "register-main:register:Caisse principale",
                                                 "safe-main:safe:Coffre"}));
  EXPECT_EQ(text("SELECT profile_json FROM store_profile WHERE singleton_key = 'active'"), kBuiltinStoreProfile);
  EXPECT_TRUE(text("SELECT updated_at FROM store_profile").ends_with("+00:00"));
  const auto ids = conn_->list("SELECT id FROM schema_migrations ORDER BY id", {}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(ids, (std::vector<std::string>{"catalog-links-settled-v1", "financial-posting-stamps-v1",
                                           "item-last-sales-v1", "legacy-batch-receipts-v1",
                                           "product-codes-index-v1", "product-families-v1",
                                           schema_level_marker(kSchemaLevel)}));
}

TEST_P(OpenDatabase, SecondOpeningChangesNoRow) {
  // Data that every repair and back-fill looks at, already clean.
  conn_->batch(
      "INSERT INTO products (id, name, category, brand, shelf) VALUES ('p1', 'Eau', 'Boissons', ' Ifri ', 'A1');"
      "INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status) "
      "VALUES ('sh1', 'register-main', '2024-05-02', 'u1', 'Ali', '2024-05-02T08:00:00.000Z', 'open');"
      "INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, expected_cash) "
      "VALUES ('ws1', 'u1', 'Ali', 'register-main', '2024-05-02', '2024-05-02T08:00:00.000Z', 'active', 10);");
  reopen();
  const auto before = test::database_snapshot(*conn_);
  reopen();
  EXPECT_EQ(test::database_snapshot(*conn_), before);
}

TEST_P(OpenDatabase, RenamedRegisterKeepsItsNameAndItsLocationFollows) {
  conn_->execute("UPDATE registers SET name = 'Comptoir' WHERE id = 'register-main'");
  reopen();
  EXPECT_EQ(text("SELECT name FROM registers WHERE id = 'register-main'"), "Comptoir");
  EXPECT_EQ(text("SELECT name FROM cash_locations WHERE id = 'register-main'"), "Comptoir");
}

TEST_P(OpenDatabase, UnreadableStoredProfileFailsTheOpeningAndIsKept) {
  conn_->execute("UPDATE store_profile SET profile_json = '{oops' WHERE singleton_key = 'active'");
  const std::string err = open_error();
  EXPECT_NE(err.find("at line 1 column"), std::string::npos) << err;
  conn_ = connect();
  EXPECT_EQ(text("SELECT profile_json FROM store_profile"), "{oops");
}

TEST_P(OpenDatabase, OlderStoredProfileIsUpgradedOnce) {
  conn_->execute(
      "UPDATE store_profile SET profile_json = '{\"releaseManifestVersion\":1,\"branding\":{\"appName\":\"Chez Amine\"}}'");
  reopen();
  const std::string upgraded = text("SELECT profile_json FROM store_profile");
  EXPECT_NE(upgraded.find("\"appName\":\"Chez Amine\""), std::string::npos) << upgraded;
  EXPECT_NE(upgraded.find("\"profileVersion\":2"), std::string::npos) << upgraded;
  const std::string stamp = text("SELECT updated_at FROM store_profile");
  reopen();
  EXPECT_EQ(text("SELECT profile_json FROM store_profile"), upgraded);
  EXPECT_EQ(text("SELECT updated_at FROM store_profile"), stamp);
}

TEST_P(OpenDatabase, OpenedConnectionsEnforceForeignKeys) {
  conn_->batch(
      "INSERT INTO products (id, name) VALUES ('p1', 'Eau'), ('p2', 'Pain');"
      "INSERT INTO price_lists (id, name) VALUES ('l1', 'Gros');"
      "INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l1', 'p1', 2);"
      "INSERT INTO weighted_product_config (product_id) VALUES ('p1');"
      "INSERT INTO product_pack_variants (product_id, label) VALUES ('p1', 'x6');"
      "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
      "VALUES ('p2', 1, 1, 1, '2024-05-01T10:00:00.000Z');");
  EXPECT_EQ(error_of("DELETE FROM products WHERE id = 'p1'"), "<no error>");
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM price_list_items) + (SELECT COUNT(*) FROM weighted_product_config) + "
                  "(SELECT COUNT(*) FROM product_pack_variants)"),
            0);
  EXPECT_NE(error_of("DELETE FROM products WHERE id = 'p2'"), "<no error>");
  EXPECT_NE(error_of("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('l1', 'ghost', 1)"),
            "<no error>");
}

KR_BOTH_DIALECTS(OpenDatabase);

TEST(OpenDatabaseSqlite, OlderDatabaseGainsItsColumnsAndIndexes) {
  test::TempDir dir;
  const auto path = dir / "pos.sqlite";
  {
    auto c = SqliteConnection::open(path);
    c->batch("CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT NOT NULL, category TEXT NOT NULL DEFAULT '',"
             " brand TEXT NOT NULL DEFAULT '', shelf TEXT);"
             "INSERT INTO products (id, name, category) VALUES ('old', 'Ancien', 'boissons');");
  }
  auto c = open_database(SqliteTarget{path});
  EXPECT_TRUE(c->exists("SELECT 1 FROM pragma_table_info('products') WHERE name = 'family_id'"));
  EXPECT_TRUE(c->exists("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_products_family'"));
  EXPECT_EQ(c->one("SELECT p.category || '=' || f.name FROM products p JOIN product_families f ON f.id = p.family_id", {},
                   [](const Row& r) { return r.text(0); }),
            "boissons=boissons");
}

TEST(OpenDatabasePostgres, TwoTillsOpeningOneEmptyDatabaseTogetherBothStart) {
  KR_REQUIRE_PG();
  test::PgDatabase db;
  std::string errors[2];
  std::thread tills[2];
  for (int i = 0; i < 2; ++i) {
    tills[i] = std::thread([&, i] {
      try {
        open_database(PostgresTarget{db.url()});
      } catch (const Error& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : tills) t.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  auto c = PgConnection::connect(db.url());
  EXPECT_EQ(c->one("SELECT COUNT(*) FROM registers", {}, [](const Row& r) { return r.i64(0); }), 1);
  EXPECT_EQ(c->one("SELECT COUNT(*) FROM store_profile", {}, [](const Row& r) { return r.i64(0); }), 1);
  EXPECT_EQ(c->one("SELECT COUNT(*) FROM schema_migrations", {}, [](const Row& r) { return r.i64(0); }), 7);
}


// A database left by an older program: columns not added yet, a guard
// missing, one turned off, one of an older definition, an earlier program's trigger, an
// index of an older shape and a guard function of an older body. The
// opening brings each to what a current database has.
TEST(OpenDatabasePostgres, AnOlderSchemaIsBroughtUpToDate) {
  KR_REQUIRE_PG();
  test::PgDatabase db(test::PgDatabase::schema_template());
  auto c = open_database(PostgresTarget{db.url()});
  const auto current = pg_catalogue(*c);
  c->batch(
      "ALTER TABLE products DROP COLUMN note; ALTER TABLE delivery_notes DROP COLUMN driver;"
      "DROP TRIGGER closures_no_update ON closures; ALTER TABLE closures DISABLE TRIGGER closures_no_delete;"
      "CREATE OR REPLACE TRIGGER bank_lines_final_change BEFORE UPDATE ON bank_statement_lines FOR EACH ROW "
      "EXECUTE FUNCTION reject_final_bank_line_change();"
      "CREATE TRIGGER bank_statements_final_delete BEFORE DELETE ON bank_statements FOR EACH ROW "
      "EXECUTE FUNCTION reject_final_bank_statement_change();"
      "DROP INDEX uq_fiscal_invoice_per_sale;"
      "CREATE UNIQUE INDEX uq_fiscal_invoice_per_sale ON fiscal_documents(source_sale_id);"
      "CREATE OR REPLACE FUNCTION reject_closure_mutation() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RETURN NEW; END $$;");
  ASSERT_NE(pg_catalogue(*c), current);
  c = open_database(PostgresTarget{db.url()});
  EXPECT_EQ(pg_catalogue(*c), current);
}

// A till started while the shop's backup runs: the dump holds ACCESS SHARE
// on every table until it ends, so any DDL of the start that needs ACCESS
// EXCLUSIVE waits behind it, and every other till's plain read or write on
// that table queues behind the waiting DDL. On a current schema the start
// has nothing to change and must get through without waiting.
TEST(OpenDatabasePostgres, ATillStartedDuringABackupOpensWithoutWaitingForIt) {
  KR_REQUIRE_PG();
  test::PgDatabase db(test::PgDatabase::schema_template());
  open_database(PostgresTarget{db.url()});  // the first till: the schema is current from here on
  auto dump = PgConnection::connect(db.url());
  const auto tables = dump->list("SELECT quote_ident(tablename::text) FROM pg_tables WHERE schemaname = 'public'", {},
                                 [](const Row& r) { return r.text(0); });
  std::string all;
  for (const auto& t : tables) all += (all.empty() ? "" : ", ") + t;
  dump->batch("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  dump->batch("LOCK TABLE " + all + " IN ACCESS SHARE MODE");

  auto second_till = std::async(std::launch::async, [&] {
    try {
      open_database(PostgresTarget{db.url()});
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string();
  });
  // Until the opening ends, or one of its statements waits for a lock.
  auto watcher = PgConnection::connect(db.url());
  std::string waited;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (second_till.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    waited = watcher->one(
        "SELECT COALESCE(string_agg(mode || ' on ' || relation::regclass::text, ', '), '') FROM pg_locks "
        "WHERE NOT granted AND relation IS NOT NULL AND database = (SELECT oid FROM pg_database "
        "WHERE datname = current_database())",
        {}, [](const Row& r) { return r.text(0); });
    if (!waited.empty()) break;
  }
  EXPECT_EQ(waited, "") << "the start waited for the backup";
  if (second_till.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    EXPECT_EQ(test::wait_for_lock_waiters(db.url(), 0), "");
  }
  dump->batch("ROLLBACK");
  EXPECT_EQ(second_till.get(), "");
}

TEST(OpenDatabasePostgres, RefusedTargetsGiveTheirTexts) {
  auto error = [](const std::string& url) {
    try {
      open_database(PostgresTarget{url});
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("<no error>");
  };
  EXPECT_TRUE(error("postgresql://u@h/db?bogus=1").starts_with("Invalid PostgreSQL connection URL: "));
  EXPECT_TRUE(error("postgresql://u@192.168.1.20/shop").starts_with("Remote PostgreSQL connections require TLS;"));
}

}  // namespace
}  // namespace kr::db
