// The change journal on both dialects: what each write adds, row keys,
// private tables, idempotent reinstallation with compaction, and the start-up
// step's failure handling.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <stdexcept>
#include <thread>

#include "db/frame/pg_connection.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using test::DialectTest;

struct Change {
  std::int64_t rev;
  std::string table, key;
  int deleted;
};

class ChangeJournal : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_->batch(
        "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT, price DOUBLE PRECISION);"
        "CREATE TABLE stocktake_lines (qty INTEGER, session_id TEXT, product_id INTEGER, "
        "  PRIMARY KEY (session_id, product_id));"
        "CREATE TABLE notes (body TEXT);"
        "CREATE TABLE print_jobs (id TEXT PRIMARY KEY, body TEXT);"
        "CREATE TABLE \"we\"\"ird'name\" (id TEXT PRIMARY KEY);");
  }
  void install() { sqlite() ? sync_triggers_install_sqlite(*conn_) : sync_triggers_install_pg(*conn_); }
  std::vector<Change> journal() {
    return conn_->list("SELECT rev, table_name, row_key, deleted FROM sync_changes ORDER BY rev", {},
                       [](const Row& r) { return Change{r.i64(0), r.text(1), r.text(2), r.i32(3)}; });
  }
  // (table, key, deleted) of every journal row, in revision order, with the
  // revisions checked to rise.
  std::vector<std::tuple<std::string, std::string, int>> entries() {
    std::vector<std::tuple<std::string, std::string, int>> out;
    std::int64_t last = 0;
    for (const Change& c : journal()) {
      EXPECT_GT(c.rev, last);
      last = c.rev;
      out.emplace_back(c.table, c.key, c.deleted);
    }
    return out;
  }
  using E = std::vector<std::tuple<std::string, std::string, int>>;
};

// Every write journals its row. SQLite's triggers drop the row's older
// entries as they write the new one; PostgreSQL's keep them until the next
// start compacts them away.
TEST_P(ChangeJournal, EachWriteJournalsItsRowAndCompactionKeepsTheLast) {
  install();
  conn_->batch(
      "INSERT INTO products (id, name, price) VALUES ('p1', 'Pain', 1.5);"
      "UPDATE products SET price = 2 WHERE id = 'p1';"
      "UPDATE products SET name = name WHERE id = 'p1';"  // changes nothing, still journaled
      "DELETE FROM products WHERE id = 'p1';");
  if (sqlite()) {
    EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 1}}));
  } else {
    EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 0},
                            {"products", R"(["p1"])", 0},
                            {"products", R"(["p1"])", 0},
                            {"products", R"(["p1"])", 1}}));
  }
  const std::int64_t head = journal().back().rev;

  install();  // the next start
  const auto after = journal();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].rev, head);
  EXPECT_EQ(after[0].deleted, 1);

  install();  // nothing more to do
  EXPECT_EQ(journal().size(), 1u);
  conn_->execute("INSERT INTO products (id) VALUES ('p2')");
  EXPECT_GT(journal().back().rev, head);  // never reused after the compaction

  // A start looks only at what came after the last one, yet a row journaled
  // before it and changed since still keeps only its newest entry.
  install();
  conn_->batch("UPDATE products SET name = 'x' WHERE id = 'p2'; INSERT INTO products (id) VALUES ('p3');");
  install();
  EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 1}, {"products", R"(["p2"])", 0}, {"products", R"(["p3"])", 0}}));
  EXPECT_EQ(conn_->one("SELECT rev FROM sync_compacted", {}, [](const Row& r) { return r.i64(0); }), journal().back().rev);
}

// A start leaves a table with its three triggers alone and gives back only
// what is missing: a table made since, a trigger lost (a table rebuilt).
TEST_P(ChangeJournal, AStartGivesBackMissingTriggersOnly) {
  if (!sqlite()) GTEST_SKIP() << "the SQLite step reads which triggers exist";
  install();
  conn_->batch("INSERT INTO products (id) VALUES ('p1');");
  const std::int64_t inserted = journal().back().rev;
  conn_->batch(
      "DROP TRIGGER \"kr_sync1_products_upd\";"
      "CREATE TABLE later (id TEXT PRIMARY KEY);");
  install();
  conn_->batch(
      "UPDATE products SET name = 'x' WHERE id = 'p1';"
      "INSERT INTO later (id) VALUES ('l1');"
      "INSERT INTO \"we\"\"ird'name\" (id) VALUES ('w1');");
  // The update the given-back trigger saw, after the insert of before the
  // start, and the tables made since.
  EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 0}, {"later", R"(["l1"])", 0}, {"we\"ird'name", R"(["w1"])", 0}}));
  EXPECT_GT(journal().front().rev, inserted);
  const auto triggers = conn_->one("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_%'",
                                   {}, [](const Row& r) { return r.i64(0); });
  install();  // nothing more to give back
  EXPECT_EQ(conn_->one("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_%'", {},
                       [](const Row& r) { return r.i64(0); }),
            triggers);
}

// A table that an older version journaled and that became private loses
// its triggers at the next start.
TEST_P(ChangeJournal, AStartTakesTheTriggersOffATableThatBecamePrivate) {
  if (!sqlite()) GTEST_SKIP() << "the SQLite step reads which triggers exist";
  install();
  conn_->batch(
      "CREATE TRIGGER \"kr_sync1_print_jobs_ins\" AFTER INSERT ON print_jobs BEGIN INSERT INTO sync_changes "
      "(table_name, row_key, deleted) VALUES ('print_jobs', json_array(NEW.id), 0); END;");
  install();
  conn_->batch("INSERT INTO print_jobs (id) VALUES ('j1'); INSERT INTO products (id) VALUES ('p1');");
  EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 0}}));
  EXPECT_EQ(conn_->one("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'kr\\_sync1\\_print\\_jobs%' ESCAPE '\\'", {},
                       [](const Row& r) { return r.i64(0); }),
            0);
}

TEST_P(ChangeJournal, KeyChangeJournalsTheOldKeyGoneThenTheNewOne) {
  install();
  conn_->batch("INSERT INTO products (id) VALUES ('a'); UPDATE products SET id = 'b' WHERE id = 'a';");
  if (sqlite()) {
    EXPECT_EQ(entries(), (E{{"products", R"(["a"])", 1}, {"products", R"(["b"])", 0}}));
  } else {
    EXPECT_EQ(entries(), (E{{"products", R"(["a"])", 0}, {"products", R"(["a"])", 1}, {"products", R"(["b"])", 0}}));
  }
  // A key taken again drops the entry of its earlier row, whichever way it comes.
  conn_->batch("INSERT INTO products (id) VALUES ('a'); UPDATE products SET id = 'c' WHERE id = 'b';"
               "UPDATE products SET id = 'b' WHERE id = 'a';");
  if (sqlite())
    EXPECT_EQ(entries(), (E{{"products", R"(["c"])", 0}, {"products", R"(["a"])", 1}, {"products", R"(["b"])", 0}}));
}

// A shop whose triggers add entries without dropping older ones (an older
// version's) gets them made again at the next start, and then no more.
TEST_P(ChangeJournal, AStartRemakesTriggersOfTheOlderForm) {
  if (!sqlite()) GTEST_SKIP() << "the SQLite step reads each trigger's text";
  conn_->batch(
      "CREATE TABLE sync_changes (rev INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
      "row_key TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);"
      "CREATE TRIGGER \"kr_sync1_products_ins\" AFTER INSERT ON products BEGIN INSERT INTO sync_changes "
      "(table_name, row_key, deleted) VALUES ('products', json_array(NEW.id), 0); END;"
      "CREATE TRIGGER \"kr_sync1_products_upd\" AFTER UPDATE ON products BEGIN INSERT INTO sync_changes "
      "(table_name, row_key, deleted) VALUES ('products', json_array(NEW.id), 0); END;"
      "CREATE TRIGGER \"kr_sync1_products_del\" AFTER DELETE ON products BEGIN INSERT INTO sync_changes "
      "(table_name, row_key, deleted) VALUES ('products', json_array(OLD.id), 1); END;"
      "INSERT INTO products (id) VALUES ('p1'); UPDATE products SET name = 'a' WHERE id = 'p1';");
  EXPECT_EQ(journal().size(), 2u);
  install();
  conn_->batch("UPDATE products SET name = 'b' WHERE id = 'p1'; UPDATE products SET name = 'c' WHERE id = 'p1';");
  EXPECT_EQ(entries(), (E{{"products", R"(["p1"])", 0}}));
  const auto texts = [&] {
    return conn_->list("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr\\_sync1\\_products\\_%' "
                       "ESCAPE '\\' ORDER BY name",
                       {}, [](const Row& r) { return r.text(0); });
  };
  const auto made = texts();
  EXPECT_EQ(made.size(), 3u);
  install();
  EXPECT_EQ(texts(), made);
}

TEST_P(ChangeJournal, RowKeysFollowEachDialectsJsonForm) {
  install();
  conn_->batch(
      "INSERT INTO stocktake_lines (qty, session_id, product_id) VALUES (1, 'st-3', 42);"
      "INSERT INTO notes (body) VALUES ('x');"
      "INSERT INTO print_jobs (id) VALUES ('j1');"
      "INSERT INTO \"we\"\"ird'name\" (id) VALUES ('w');");
  if (sqlite()) {
    EXPECT_EQ(entries(), (E{{"stocktake_lines", R"(["st-3",42])", 0}, {"notes", "[1]", 0}, {"we\"ird'name", R"(["w"])", 0}}));
  } else {
    // No primary key: not journaled on PostgreSQL. jsonb writes a space after commas.
    EXPECT_EQ(entries(), (E{{"stocktake_lines", R"(["st-3", 42])", 0}, {"we\"ird'name", R"(["w"])", 0}}));
  }
}

TEST_P(ChangeJournal, ReadsGiveTheHeadAndTheTablesChangedAfterARevision) {
  install();
  DbState db(ResolvedDbConfig{}, connect());
  EXPECT_EQ(sync_current_rev(db), 0);
  conn_->batch("INSERT INTO products (id) VALUES ('p1'); INSERT INTO products (id) VALUES ('p2');");
  const std::int64_t mid = sync_current_rev(db);
  conn_->batch("INSERT INTO stocktake_lines (session_id, product_id) VALUES ('s', 1); UPDATE products SET name = 'n';");
  const auto since = sync_tables_changed_since(db, mid);
  EXPECT_EQ(since.head, journal().back().rev);
  EXPECT_EQ(std::set<std::string>(since.tables.begin(), since.tables.end()),
            (std::set<std::string>{"products", "stocktake_lines"}));
  EXPECT_TRUE(sync_tables_changed_since(db, since.head).tables.empty());
}

TEST_P(ChangeJournal, ChangedTablesReadTakesTheRevisionRangeThroughTheKey) {
  // After every LAN write the server asks which tables changed since its
  // revision: that read must cost the few new entries, not the journal.
  if (!sqlite()) GTEST_SKIP() << "the planner choice checked here is SQLite's";
  install();
  std::string plan;
  conn_->each("EXPLAIN QUERY PLAN " + std::string(sync_tables_changed_sql(Dialect::Sqlite)), {std::int64_t{5}},
              [&](const Row& r) { plan += r.text(3) + "\n"; });
  EXPECT_NE(plan.find("SEARCH sync_changes USING INTEGER PRIMARY KEY (rowid>?)"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

TEST_P(ChangeJournal, StartUpStepLogsAFailureAndGoesOn) {
  // A view in the journal's place: the table "exists", its index cannot.
  conn_->batch("CREATE VIEW sync_changes AS SELECT 1 AS rev");
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  testing::internal::CaptureStderr();
  install_change_journal(db);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("The journal of changes for linked phones could not be set up: ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  EXPECT_THROW(db.run([](Connection&) -> int { throw std::logic_error("holder died"); }), std::logic_error);
  testing::internal::CaptureStderr();
  install_change_journal(db);  // poisoned: skipped without a word
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

KR_BOTH_DIALECTS(ChangeJournal);

TEST(JournaledTables, PrivateTablesAreExactNames) {
  for (const char* name : {"print_jobs", "sync_changes", "phone_devices", "domain_events", "sqlite_sequence",
                           "register_sessions", "schema_migrations", "profile_migrations", "phone_device_people",
                           "expense_attachments", "purchase_attachments", "register_session_transfer_locks",
                           "catalog_link_checks", "sync_compacted"}) {
    EXPECT_FALSE(is_journaled_table(name)) << name;
  }
  for (const char* name : {"products", "sales", "Print_jobs", "print_jobs_old", "registers"}) {
    EXPECT_TRUE(is_journaled_table(name)) << name;
  }
}

TEST(PgColumnExpr, ReadsEachTypeInItsJsonReadyForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"int8", R"(NEW."c")"},          {"text", R"(NEW."c")"},           {"bytea", R"(NEW."c")"},
      {"float8", R"(NEW."c")"},        {"bool", R"((NEW."c")::int::bigint)"}, {"int4", R"((NEW."c")::bigint)"},
      {"int2", R"((NEW."c")::bigint)"}, {"oid", R"((NEW."c")::bigint)"},   {"numeric", R"((NEW."c")::float8)"},
      {"float4", R"((NEW."c")::float8)"}, {"date", R"((NEW."c")::text)"},  {"timestamptz", R"((NEW."c")::text)"},
  };
  for (const auto& [type, expr] : cases) EXPECT_EQ(pg_column_select_expr("NEW.", "c", type), expr) << type;
}

// PostgreSQL only: the catalogue, typed keys, replacing old function bodies,
// dropping the trigger of a table turned private, and concurrent starts.
class PgJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<test::PgDatabase>();
    c_ = PgConnection::connect(pg_->url());
  }
  std::string function_source(const std::string& fn) {
    return c_->one("SELECT prosrc FROM pg_proc WHERE proname = $1", {fn}, [](const Row& r) { return r.text(0); });
  }
  bool has_trigger(const std::string& table) {
    return c_->exists("SELECT 1 FROM pg_trigger WHERE tgname = 'kr_sync1' AND tgrelid = to_regclass($1)",
                      {"\"" + table + "\""});
  }
  // A kr_sync1 trigger that journals: one calling the table's function.
  bool journals(const std::string& table) {
    return c_->exists("SELECT 1 FROM pg_trigger g JOIN pg_proc p ON p.oid = g.tgfoid WHERE g.tgname = 'kr_sync1' "
                      "AND g.tgrelid = to_regclass($1) AND p.proname LIKE 'kr\\_sync1\\_%'",
                      {"\"" + table + "\""});
  }
  std::unique_ptr<test::PgDatabase> pg_;
  std::unique_ptr<PgConnection> c_;
};

TEST_F(PgJournal, CatalogueGivesColumnsAndKeyInKeyOrder) {
  c_->batch("CREATE TABLE t (a TEXT, b BOOLEAN, c BYTEA, d NUMERIC, PRIMARY KEY (c, a)); CREATE TABLE nokey (x INT)");
  const auto cat = pg_primary_key_columns(*c_, {"t", "nokey", "missing"});
  ASSERT_EQ(cat.size(), 2u);
  const TableColumns& t = cat.at("t");
  ASSERT_EQ(t.columns.size(), 4u);
  EXPECT_EQ(t.columns[1].type_name, "bool");
  EXPECT_EQ(t.columns[1].kind, ColumnKind::Integer);
  EXPECT_EQ(t.columns[2].kind, ColumnKind::Blob);
  EXPECT_EQ(t.columns[3].kind, ColumnKind::Real);
  EXPECT_EQ(t.key, (std::vector<std::size_t>{2, 0}));
  EXPECT_TRUE(cat.at("nokey").key.empty());
}

TEST_F(PgJournal, BooleanAndDateKeysAreWrittenAsNumberAndText) {
  c_->batch("CREATE TABLE days (open BOOLEAN, day DATE, PRIMARY KEY (open, day))");
  sync_triggers_install_pg(*c_);
  c_->execute("INSERT INTO days VALUES (true, '2024-05-01')");
  EXPECT_EQ(c_->one("SELECT row_key FROM sync_changes", {}, [](const Row& r) { return r.text(0); }),
            R"([1, "2024-05-01"])");
}

TEST_F(PgJournal, ChangesOfATransactionAreJournaledAtCommitOnly) {
  c_->batch("CREATE TABLE products (id TEXT PRIMARY KEY)");
  sync_triggers_install_pg(*c_);
  {
    Transaction tx(*c_);
    c_->execute("INSERT INTO products VALUES ('p1')");
  }  // rolled back
  EXPECT_FALSE(c_->exists("SELECT 1 FROM sync_changes"));
  c_->batch("BEGIN; INSERT INTO products VALUES ('p1'); UPDATE products SET id = 'p2'; COMMIT;");
  EXPECT_EQ(c_->list("SELECT row_key || deleted FROM sync_changes ORDER BY rev", {}, [](const Row& r) { return r.text(0); }),
            (std::vector<std::string>{R"(["p1"]0)", R"(["p1"]1)", R"(["p2"]0)"}));
}

TEST_F(PgJournal, ReinstallReplacesAnOldBodyAndDropsTheTriggerOfAPrivateTable) {
  c_->batch("CREATE TABLE products (id TEXT PRIMARY KEY); CREATE TABLE print_jobs (id TEXT PRIMARY KEY)");
  sync_triggers_install_pg(*c_);
  const std::string current = function_source("kr_sync1_products");
  EXPECT_FALSE(journals("print_jobs"));

  // An older release's body, and a trigger on what is now a private table.
  c_->batch(
      "CREATE OR REPLACE FUNCTION kr_sync1_products() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;"
      "CREATE OR REPLACE FUNCTION kr_sync1_print_jobs() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;"
      "DROP TRIGGER kr_sync1 ON print_jobs;"
      "CREATE CONSTRAINT TRIGGER kr_sync1 AFTER INSERT OR UPDATE OR DELETE ON print_jobs "
      "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kr_sync1_print_jobs()");
  sync_triggers_install_pg(*c_);
  EXPECT_EQ(function_source("kr_sync1_products"), current);
  EXPECT_TRUE(journals("products"));
  EXPECT_FALSE(journals("print_jobs"));
  c_->execute("INSERT INTO print_jobs VALUES ('j')");
  EXPECT_FALSE(c_->exists("SELECT 1 FROM sync_changes"));
  // The installation let go of its session lock.
  EXPECT_FALSE(c_->exists("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND objid = 4812007030 % 4294967296 "
                            "AND pid = pg_backend_pid()"));
}

// A till of an older program knows fewer tables as private. Starting on a
// shop a newer one opened, it gives a table that carries no trigger named
// kr_sync1 a journaling one: its test is that name alone. Its statements for
// such a table, as it runs them.
TEST_F(PgJournal, AnOlderTillStartingLaterJournalsNoTableMadePrivate) {
  c_->batch("CREATE TABLE products (id TEXT PRIMARY KEY); CREATE TABLE write_requests (id TEXT PRIMARY KEY)");
  const auto older_till_starts = [&] {
    if (has_trigger("write_requests")) return;
    c_->batch(
        "CREATE OR REPLACE FUNCTION kr_sync1_write_requests() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO sync_changes (table_name, row_key, deleted) VALUES ('write_requests', jsonb_build_array(NEW.id)::text, 0); "
        "RETURN NULL; END $$;"
        "CREATE CONSTRAINT TRIGGER kr_sync1 AFTER INSERT OR UPDATE OR DELETE ON write_requests "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kr_sync1_write_requests()");
  };
  const auto journaled = [&] {
    return c_->list("SELECT DISTINCT table_name FROM sync_changes ORDER BY 1", {}, [](const Row& r) { return r.text(0); });
  };
  for (int start = 0; start < 2; ++start) {
    sync_triggers_install_pg(*c_);  // the newer till, every time
    older_till_starts();
    c_->execute("INSERT INTO write_requests VALUES ($1)", {fmt::format("w{}", start)});
    c_->execute("INSERT INTO products VALUES ($1)", {fmt::format("p{}", start)});
    EXPECT_EQ(journaled(), (std::vector<std::string>{"products"})) << "start " << start;
  }
  // Its own start leaves the journal's other tables as they were.
  const std::string products = function_source("kr_sync1_products");
  sync_triggers_install_pg(*c_);
  EXPECT_EQ(function_source("kr_sync1_products"), products);
  c_->execute("TRUNCATE write_requests");
  EXPECT_EQ(journaled(), (std::vector<std::string>{"products"}));
}

// An older release's row index had no revision: every "is there a later
// entry of this row" probe then read all the row's entries. The next start
// gives it the revision and keeps the journal's entries.
TEST_F(PgJournal, AStartGivesTheOlderRowIndexItsRevision) {
  c_->batch("CREATE TABLE products (id TEXT PRIMARY KEY, price INT)");
  sync_triggers_install_pg(*c_);
  c_->batch("INSERT INTO products VALUES ('p1', 1), ('p2', 1); UPDATE products SET price = 2 WHERE id = 'p1';"
            "DROP INDEX idx_sync_changes_row; CREATE INDEX idx_sync_changes_row ON sync_changes(table_name, row_key)");
  const auto entries = [&] {
    return c_->list("SELECT rev || row_key FROM sync_changes ORDER BY rev", {}, [](const Row& r) { return r.text(0); });
  };
  const auto before = entries();
  const auto index = [&] {
    return c_->one("SELECT indexdef FROM pg_indexes WHERE indexname = 'idx_sync_changes_row'", {},
                   [](const Row& r) { return r.text(0); });
  };
  sync_triggers_install_pg(*c_);
  EXPECT_NE(index().find("(table_name, row_key, rev)"), std::string::npos) << index();
  // The start's compaction kept the latest entry of each row, as before.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(entries(), (std::vector<std::string>{before[1], before[2]}));
  // A start with the index already renewed leaves it alone.
  const auto oid = [&] {
    return c_->one("SELECT 'idx_sync_changes_row'::regclass::oid::bigint", {}, [](const Row& r) { return r.i64(0); });
  };
  const auto kept = oid();
  sync_triggers_install_pg(*c_);
  EXPECT_EQ(oid(), kept);
}

TEST_F(PgJournal, TillsStartingTogetherInstallOneAfterTheOther) {
  std::string tables;
  for (int i = 0; i < 30; ++i) tables += fmt::format("CREATE TABLE t{} (id TEXT PRIMARY KEY);", i);
  c_->batch(tables);
  std::vector<std::string> errors(4);
  std::vector<std::thread> tills;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    tills.emplace_back([&, i] {
      try {
        auto c = PgConnection::connect(pg_->url());
        sync_triggers_install_pg(*c);
      } catch (const Error& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : tills) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(c_->one("SELECT COUNT(*) FROM pg_trigger g JOIN pg_proc p ON p.oid = g.tgfoid WHERE g.tgname = 'kr_sync1' "
                    "AND p.proname LIKE 'kr\\_sync1\\_%'",
                    {}, [](const Row& r) { return r.i64(0); }),
            30);
}

}  // namespace
}  // namespace kr::db
