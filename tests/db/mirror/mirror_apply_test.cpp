// Applying the shop's change records to a phone's mirror file and live
// database: the stored form of each JSON value, the records passed over, a
// failing record rolling its database back whole, triggers and foreign keys
// as before, and the product code index following the products.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/frame/sqlite_connection.h"
#include "db/mirror/mirror_apply.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

using nlohmann::json;

// Drives mirror_apply_changes on a single connection, and mirror_apply on a live database together
// with the mirror file in its folder. SetUp gives both databases the same probe tables, which
// supply what a batch can stumble on: a default, a CHECK, a table without a primary key, a foreign
// key and a trigger that refuses a delete. Only the live one gets the change journal. mirror_
// stays open on the very file mirror_apply writes, so the tests read both sides after a call and
// compare rows, triggers and settings with what stood before.
constexpr const char* kProbeTables = R"sql(
CREATE TABLE IF NOT EXISTS probe (id TEXT PRIMARY KEY, n INTEGER DEFAULT 7 CHECK (n < 1000), v, t TEXT);
CREATE TABLE IF NOT EXISTS plain (a TEXT, b INTEGER);
CREATE TABLE IF NOT EXISTS parent (id TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS child (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id));
CREATE TRIGGER IF NOT EXISTS probe_guard BEFORE DELETE ON probe WHEN OLD.id = 'guarded' BEGIN
  SELECT RAISE(ABORT, 'guarded');
END;
)sql";

// Braces build different JSON here: a lone value such as {"j"} becomes the one-element array of
// key values, while a list of name and value pairs becomes the row object.
RowChange put(std::string table, json key, json row) { return RowChange{0, std::move(table), std::move(key), std::move(row)}; }
// A null row is what marks a record as a delete.
RowChange gone(std::string table, json key) { return RowChange{0, std::move(table), std::move(key), nullptr}; }

class MirrorApply : public ::testing::Test {
 protected:
  void SetUp() override {
    const DatabaseTarget live{SqliteTarget{dir_ / "pos.sqlite"}};
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, live}, open_database(live));
    db_->run([](Connection& c) { c.batch(kProbeTables); });
    install_change_journal(*db_);
    // The mirror: the shop's schema without the journal's triggers, as an
    // installed snapshot has it.
    mirror_ = open_database(DatabaseTarget{SqliteTarget{dir_ / "phone-mirror.sqlite"}});
    mirror_->batch(kProbeTables);
  }
  // Wraps the query as a scalar subquery, so it must select one column, and the cast lets numbers
  // and text be compared alike. A NULL result comes back as the word "NULL".
  std::string text(Connection& c, const std::string& sql) {
    return c.one("SELECT CAST((" + sql + ") AS TEXT)", {}, [](const Row& r) {
      return r.is_null(0) ? std::string("NULL") : r.text(0);
    });
  }
  std::string live(const std::string& sql) {
    return db_->run([&](Connection& c) { return text(c, sql); });
  }
  // Ordered by name, so triggers dropped and created again compare equal whatever order they were
  // restored in, while a changed body still shows.
  std::string triggers(Connection& c) {
    return text(c, "SELECT group_concat(name || ':' || sql, '|') FROM (SELECT name, sql FROM sqlite_master "
                   "WHERE type = 'trigger' ORDER BY name)");
  }
  std::int64_t journal() {
    return db_->run([](Connection& c) { return c.one("SELECT COUNT(*) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); }); });
  }

  // Declared first and therefore destroyed last: both connections are closed before the folder
  // object goes.
  test::TempDir dir_;
  std::unique_ptr<DbState> db_;
  std::unique_ptr<Connection> mirror_;
};

TEST_F(MirrorApply, JsonValuesAreStoredInTheirSqlForm) {
  struct Case {
    json value;
    const char* stored;  // typeof ':' quote
  };
  // The largest unsigned value does not fit SQLite's signed 64-bit integer and is stored as a
  // real. An object with a "$b64" text that decodes becomes a blob, whatever other members it has.
  // If that member is a number or does not decode, the whole object is kept as JSON text, its keys
  // sorted.
  const std::vector<Case> cases = {
      {nullptr, "null:NULL"},
      {true, "integer:1"},
      {false, "integer:0"},
      {-42, "integer:-42"},
      {json(std::numeric_limits<std::uint64_t>::max()), "real:1.84467440737095516156e+19"},
      {2.5, "real:2.5"},
      {"abc", "text:'abc'"},
      {json::array({1, 2}), "text:'[1,2]'"},
      {json{{"$b64", "AAEC"}}, "blob:X'000102'"},
      {json{{"$b64", "AAEC"}, {"other", 1}}, "blob:X'000102'"},
      {json{{"$b64", 5}}, "text:'{\"$b64\":5}'"},
      {json{{"$b64", "A"}}, "text:'{\"$b64\":\"A\"}'"},
      {json{{"b", 1}, {"a", json::array({true})}}, "text:'{\"a\":[true],\"b\":1}'"},
  };
  std::vector<RowChange> batch;
  for (std::size_t i = 0; i < cases.size(); ++i) batch.push_back(put("probe", {std::to_string(i)}, {{"id", std::to_string(i)}, {"v", cases[i].value}}));
  EXPECT_EQ(mirror_apply_changes(*mirror_, batch), static_cast<std::int64_t>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].value.dump());
    // typeof tells apart values that would read the same once cast, such as the integer 1 and the
    // text '1'.
    EXPECT_EQ(text(*mirror_, "SELECT typeof(v) || ':' || quote(v) FROM probe WHERE id = '" + std::to_string(i) + "'"),
              cases[i].stored);
  }
}

TEST_F(MirrorApply, RecordsPassedOverAreNotCounted) {
  // SQLite accepts NULL in a TEXT primary key, which gives the {nullptr} delete below a row to
  // find.
  mirror_->batch("INSERT INTO probe (id, n, t) VALUES ('r', 5, 'old'); INSERT INTO probe (id) VALUES (NULL);"
                 "INSERT INTO plain (rowid, a, b) VALUES (9, 'x', 1);");
  const std::string migrations_before = text(*mirror_, "SELECT COUNT(*) FROM schema_migrations");
  const std::vector<RowChange> batch = {
      put("print_jobs", {"j"}, {{"id", "j"}}),                 // the device's own queue
      put("register_sessions", {"s"}, {{"id", "s"}}),          // the device's own carts
      gone("schema_migrations", {"x"}),                        // private: a null row is no delete
      put("nowhere", {"n"}, {{"id", "n"}}),                    // table this database lacks
      gone("probe", {"r", "extra"}),                           // one key value too many
      gone("probe", json::array()),                            // one too few
      put("probe", {"q"}, {{"nothing", 1}}),                   // names none of the columns
      put("probe", {"r"}, {{"id", "r"}, {"t", "new"}}),        // replaced whole: n back to its default
      gone("probe", {"absent"}),                               // matches nothing, still written
      gone("probe", {nullptr}),                                // IS, not =: deletes the NULL key
      put("plain", {3}, {{"rowid", 3}, {"a", "y"}, {"b", 2}}), // the rowid member keys the new row
      gone("plain", {9}),
  };
  // Of the twelve records the first seven are passed over and the last five count. The delete of
  // "absent" is among them, so the result is the number of records written, not of rows changed.
  EXPECT_EQ(mirror_apply_changes(*mirror_, batch), 5);
  EXPECT_EQ(text(*mirror_, "SELECT n || ',' || t FROM probe WHERE id = 'r'"), "7,new");
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM probe WHERE id IS NULL"), "0");
  // A table without a declared primary key is keyed by rowid: 9 is deleted and 3 inserted, which
  // leaves "3y".
  EXPECT_EQ(text(*mirror_, "SELECT group_concat(rowid || a, ',') FROM plain"), "3y");
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM schema_migrations"), migrations_before);
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM print_jobs"), "0");
  EXPECT_EQ(mirror_apply_changes(*mirror_, {}), 0);
}

TEST_F(MirrorApply, FailingRecordLeavesTheDatabaseAsItWas) {
  // Both settings are tried because the batch must put back the one it found, not simply switch
  // foreign keys on.
  for (const bool fk_on : {true, false}) {
    SCOPED_TRACE(fk_on ? "foreign keys on" : "foreign keys off");
    mirror_->batch(fk_on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    // The guard does not hinder this cleanup: the table is empty on the first pass, and by the
    // second the batch at the end of the loop has removed the guarded row.
    mirror_->batch("DELETE FROM probe; INSERT INTO probe (id, n) VALUES ('keep', 1), ('guarded', 2);");
    const std::string triggers_before = triggers(*mirror_);
    // The first record is good and would set keep to 3; the second breaks the CHECK with 5000.
    // Finding "keep1" afterwards proves that the good one was undone too.
    const std::vector<RowChange> bad_value = {put("probe", {"keep"}, {{"id", "keep"}, {"n", 3}}),
                                              put("probe", {"x"}, {{"id", "x"}, {"n", 5000}})};
    EXPECT_THROW(mirror_apply_changes(*mirror_, bad_value), Error);
    EXPECT_EQ(text(*mirror_, "SELECT group_concat(id || n, ',') FROM (SELECT * FROM probe ORDER BY id)"), "guarded2,keep1");
    EXPECT_EQ(triggers(*mirror_), triggers_before);
    EXPECT_EQ(text(*mirror_, "SELECT foreign_keys FROM pragma_foreign_keys"), fk_on ? "1" : "0");
    // A transaction left open would catch the caller's next statements, so the failure has to
    // close it.
    EXPECT_FALSE(mirror_->in_transaction());
    // The guard trigger is set aside while the batch is written.
    EXPECT_EQ(mirror_apply_changes(*mirror_, {gone("probe", {"guarded"})}), 1);
    EXPECT_EQ(triggers(*mirror_), triggers_before);
    EXPECT_EQ(text(*mirror_, "SELECT foreign_keys FROM pragma_foreign_keys"), fk_on ? "1" : "0");
  }
}

TEST_F(MirrorApply, RelatedRowsMayArriveInAnyOrder) {
  mirror_->batch("PRAGMA foreign_keys = ON");
  // The child comes before its parent with foreign keys on, an order that checking each row as it
  // is written would refuse.
  EXPECT_EQ(mirror_apply_changes(*mirror_, {put("child", {"c"}, {{"id", "c"}, {"parent_id", "p"}}),
                                            put("parent", {"p"}, {{"id", "p"}})}),
            2);
  EXPECT_EQ(text(*mirror_, "SELECT parent_id FROM child"), "p");
  EXPECT_EQ(text(*mirror_, "SELECT foreign_keys FROM pragma_foreign_keys"), "1");
}

// The batch writes with the sales' triggers set aside: the kept sums of the
// months its sales leave, enter or vanish from go all the same, the others stay.
TEST_F(MirrorApply, SalesWrittenForgetTheKeptSumsOfTheirMonths) {
  mirror_->batch("INSERT INTO sales (id, timestamp) VALUES ('s1', '2024-01-05T09:00:00.000Z'), "
                 "('s2', '2024-02-05T09:00:00.000Z');"
                 "INSERT INTO ledger_sale_months (month, recipe, sums) VALUES ('2024-01', 1, ''), ('2024-02', 1, ''), "
                 "('2024-03', 1, ''), ('2024-04', 1, ''), ('2024-05', 1, '')");
  // s1 moves from January to March, so both months go; s2 is deleted from February and s3 is new
  // in April. No sale touches May, the one month left.
  const std::vector<RowChange> batch = {
      put("sales", {"s1"}, {{"id", "s1"}, {"timestamp", "2024-03-01T09:00:00.000Z"}}),
      gone("sales", {"s2"}),
      put("sales", {"s3"}, {{"id", "s3"}, {"timestamp", "2024-04-01T09:00:00.000Z"}}),
  };
  EXPECT_EQ(mirror_apply_changes(*mirror_, batch), 3);
  EXPECT_EQ(text(*mirror_, "SELECT group_concat(month, ',') FROM ledger_sale_months"), "2024-05");
}

// The other journals' kept sums do not travel: a batch writing one of their
// records forgets them all, one writing none of them leaves them.
TEST_F(MirrorApply, RecordsOfTheOtherJournalsForgetTheirKeptSums) {
  mirror_->batch("INSERT INTO ledger_other_months (month, recipe, sums) VALUES ('2024-01', 3, ''), ('2024-02', 3, '')");
  EXPECT_EQ(mirror_apply_changes(*mirror_, {put("probe", {"p"}, {{"id", "p"}})}), 1);
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM ledger_other_months"), "2");
  // The expense is dated May, yet the sums of January and February go as well: months are not
  // matched here as they are for sales.
  EXPECT_EQ(mirror_apply_changes(*mirror_, {put("expenses", {"e1"},
                                                {{"id", "e1"}, {"timestamp", "2024-05-02T09:00:00.000Z"},
                                                 {"business_date", "2024-05-02"}, {"category", "Loyer"},
                                                 {"amount", 400}, {"payment_method", "bank"}, {"user_id", "u"},
                                                 {"user_name", "U"}})}),
            1);
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM ledger_other_months"), "0");
}

TEST_F(MirrorApply, LiveTakesTheBatchWithoutJournalling) {
  const std::int64_t journal_before = journal();
  const std::string live_triggers = db_->run([&](Connection& c) { return triggers(c); });
  // The codes of a product come from the JSON list in barcodes, with blanks trimmed (" 222 " gives
  // 222), and from the single barcode, so p1 has three.
  const std::vector<RowChange> batch = {
      put("products", {"p1"}, {{"id", "p1"}, {"name", "Pain"}, {"barcodes", "[\"111\",\" 222 \"]"}, {"barcode", "333"}}),
      put("products", {"p2"}, {{"id", "p2"}, {"name", "Lait"}, {"barcodes", "[\"444\"]"}}),
  };
  // Both databases take the batch, but each record is counted once: 2, not 4.
  EXPECT_EQ(mirror_apply(*db_, dir_.path(), batch, true), 2);
  const std::string codes = "SELECT group_concat(product_id || '=' || code, ',') FROM (SELECT * FROM product_codes ORDER BY code)";
  EXPECT_EQ(text(*mirror_, codes), "p1=111,p1=222,p1=333,p2=444");
  EXPECT_EQ(live(codes), "p1=111,p1=222,p1=333,p2=444");
  EXPECT_EQ(journal(), journal_before);
  // The live triggers, the journal's included, must be back word for word, or the device's later
  // writes would go unrecorded.
  EXPECT_EQ(db_->run([&](Connection& c) { return triggers(c); }), live_triggers);
  EXPECT_EQ(live("SELECT COUNT(*) FROM catalog_link_checks WHERE product_id IN ('p1', 'p2')"), "2");

  // A new code replaces the old ones; a deleted product leaves none.
  EXPECT_EQ(mirror_apply(*db_, dir_.path(),
                         {put("products", {"p1"}, {{"id", "p1"}, {"name", "Pain"}, {"barcode", "999"}}),
                          gone("products", {"p2"})},
                         true),
            2);
  // The record for p1 names no barcodes, and a put replaces the row whole, so 111 and 222 vanish
  // along with 333.
  EXPECT_EQ(text(*mirror_, codes), "p1=999");
  EXPECT_EQ(live(codes), "p1=999");
  EXPECT_EQ(live("SELECT COUNT(*) FROM products WHERE id = 'p2'"), "0");
  EXPECT_EQ(journal(), journal_before);

  // Not live: the mirror alone.
  EXPECT_EQ(mirror_apply(*db_, dir_.path(), {put("probe", {"m"}, {{"id", "m"}})}, false), 1);
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM probe WHERE id = 'm'"), "1");
  EXPECT_EQ(live("SELECT COUNT(*) FROM probe WHERE id = 'm'"), "0");
}

TEST_F(MirrorApply, LiveFailureKeepsTheMirrorsBatchAndMaySendAgain) {
  // Only the live database refuses the value.
  db_->run([](Connection& c) { c.batch("DROP TABLE plain; CREATE TABLE plain (a TEXT CHECK (a <> 'bad'), b INTEGER);"); });
  // The probe record is acceptable to both databases, so its absence from the live one afterwards
  // shows the rollback there.
  const std::vector<RowChange> batch = {put("probe", {"k"}, {{"id", "k"}, {"n", 1}}),
                                        put("plain", {1}, {{"rowid", 1}, {"a", "bad"}})};
  EXPECT_THROW(mirror_apply(*db_, dir_.path(), batch, true), Error);
  // The mirror is written first and commits on its own; a failure in the live database does not
  // take its rows back. The two differ until the batch is sent again.
  EXPECT_EQ(text(*mirror_, "SELECT COUNT(*) FROM probe WHERE id = 'k'"), "1");
  EXPECT_EQ(live("SELECT COUNT(*) FROM probe WHERE id = 'k'"), "0");
  db_->run([](Connection& c) { c.batch("DROP TABLE plain; CREATE TABLE plain (a TEXT, b INTEGER);"); });
  // The mirror receives records it already holds. They replace rows under the same keys, so the
  // repeat counts 2 again and leaves one plain row, not two.
  EXPECT_EQ(mirror_apply(*db_, dir_.path(), batch, true), 2);
  EXPECT_EQ(text(*mirror_, "SELECT group_concat(rowid || a) FROM plain"), "1bad");
  EXPECT_EQ(live("SELECT group_concat(rowid || a) FROM plain"), "1bad");
}

TEST_F(MirrorApply, NoMirrorFileIsNotLinked) {
  // The test's own connection is closed before the file under it is removed.
  mirror_.reset();
  std::filesystem::remove(dir_ / "phone-mirror.sqlite");
  try {
    mirror_apply(*db_, dir_.path(), {put("probe", {"a"}, {{"id", "a"}})}, true);
    FAIL() << "applied without a mirror";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "mirror:not-linked");
  }
  // The missing mirror is noticed before the live database is written, even though the call asked
  // for both.
  EXPECT_EQ(live("SELECT COUNT(*) FROM probe"), "0");
}

}  // namespace
}  // namespace kr::db
