// The change feed on both dialects: the cursor rules of a page, the JSON form
// of rows and values, the size budget, what never leaves the PC, the head and
// the cursors of the front end's incremental lists.
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/open/open_database.h"
#include "db/sales/sale_reads.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using nlohmann::json;
using test::DialectTest;

class ChangeFeed : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_.reset();
    const DatabaseTarget target =
        sqlite() ? DatabaseTarget(SqliteTarget{dir_ / "pos.sqlite"}) : DatabaseTarget(PostgresTarget{pg_url()});
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target}, open_database(target));
    sql(sqlite() ? "CREATE TABLE probe (id TEXT PRIMARY KEY, n INTEGER, r REAL, b BLOB, t TEXT)"
                 : "CREATE TABLE probe (id TEXT PRIMARY KEY, n INTEGER, r DOUBLE PRECISION, b BYTEA, t TEXT, "
                   "flag BOOLEAN, d DATE)");
    install_change_journal(*db_);
    base_ = sync_current_rev(*db_);
  }
  void sql(const std::string& text) { db_->run([&](Connection& c) { c.batch(text); }); }
  json page(std::int64_t after, std::uint64_t limit = 500) {
    return json::parse(changes_page_json(sync_changes_since(*db_, after, limit)));
  }
  std::string probe(const std::string& id) { return "INSERT INTO probe (id, n) VALUES ('" + id + "', 1);"; }

  std::unique_ptr<DbState> db_;
  std::int64_t base_ = 0;
};

TEST_P(ChangeFeed, CursorRules) {
  // Five rows, one entry each, at base+1 .. base+5.
  sql(probe("a") + probe("b") + probe("c") + probe("d") + probe("e"));
  struct Case {
    const char* name;
    std::int64_t after;  // relative to the base
    std::uint64_t limit;
    std::vector<std::string> ids;
    std::int64_t cursor;  // relative to the base
    bool more;
  };
  const std::vector<Case> cases = {
      {"all", 0, 500, {"a", "b", "c", "d", "e"}, 5, false},
      {"limit 0 reads one", 0, 0, {"a"}, 1, true},
      {"exactly the limit", 0, 5, {"a", "b", "c", "d", "e"}, 5, false},
      {"one more than the limit", 0, 4, {"a", "b", "c", "d"}, 4, true},
      {"from the middle", 2, 2, {"c", "d"}, 4, true},
      {"nothing after", 5, 500, {}, 5, false},
      {"after beyond the head", 50, 500, {}, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json p = page(base_ + c.after, c.limit);
    std::vector<std::string> ids;
    for (const auto& ch : p["changes"]) ids.push_back(ch["key"][0]);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(p["cursor"], base_ + c.cursor);
    EXPECT_EQ(p["more"], c.more);
  }
  // Members in their order, a limit above 2000 is 2000.
  const std::string text = changes_page_json(sync_changes_since(*db_, base_ + 4, 5000));
  EXPECT_TRUE(text.starts_with("{\"changes\":[{\"rev\":")) << text;
  EXPECT_NE(text.find(",\"table\":\"probe\",\"key\":[\"e\"],\"row\":{"), std::string::npos) << text;
  const std::string journal = db_->run([](Connection& c) { return sync_journal_identity(c); });
  EXPECT_FALSE(journal.empty());
  EXPECT_TRUE(text.ends_with("],\"cursor\":" + std::to_string(base_ + 5) + ",\"journal\":\"" + journal +
                             "\",\"more\":false}"))
      << text;
}

// A reader further behind than a copy of the shop is worth in pages is told
// so with the page it asked for; one a few pages behind, or behind by less
// than a twelfth of the journal, is not. The same whether the journal's
// entries are counted (SQLite; PostgreSQL before its first analysis) or
// taken from PostgreSQL's statistics.
TEST_P(ChangeFeed, AReaderFarBehindIsToldACopyCostsLess) {
  // 80,000 journal entries, one per row.
  const std::string rows = sqlite() ? "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 80000) "
                                      "INSERT INTO probe (id, n) SELECT 'r' || i, 1 FROM k"
                                    : "INSERT INTO probe (id, n) SELECT 'r' || i, 1 FROM generate_series(1, 80000) i";
  sql(rows);
  const std::int64_t head = sync_current_rev(*db_);
  // A twelfth of the journal is 6,666 entries (and its own few).
  struct Case {
    std::int64_t behind;
    bool copy;
  } cases[] = {{80000, true}, {6690, true}, {6650, false}, {kCopyAtLeastEntries, false}, {3, false}};
  // SQLite keeps no count of its own: its journal is counted once.
  for (const bool analyzed : sqlite() ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
    SCOPED_TRACE(analyzed ? "the journal analyzed" : "the journal counted");
    if (analyzed) sql("ANALYZE sync_changes");
    for (const auto& c : cases) {
      const auto p = sync_changes_since(*db_, head - c.behind, 2000);
      EXPECT_EQ(p.copy, c.copy) << c.behind << " behind";
      EXPECT_EQ(p.more, c.behind > 2000) << c.behind << " behind";
      EXPECT_EQ(p.changes.size(), std::min<std::int64_t>(c.behind, 2000)) << c.behind << " behind";
      const std::string text = changes_page_json(p);
      EXPECT_EQ(text.find("],\"copy\":true,\"cursor\":") != std::string::npos, c.copy) << c.behind;
      // A reader that takes copies is told on an empty page where it stood.
      const auto told = sync_changes_since(*db_, head - c.behind, 2000, true);
      EXPECT_EQ(told.copy, c.copy) << c.behind << " behind";
      EXPECT_EQ(told.changes.empty(), c.copy) << c.behind << " behind";
      if (c.copy) EXPECT_EQ(told.cursor, head - c.behind);
    }
  }
}

TEST_P(ChangeFeed, LatestStateOnceAndDeletedRowsAsNull) {
  sql(probe("a") + "UPDATE probe SET n = 2 WHERE id = 'a';" + probe("gone") + "DELETE FROM probe WHERE id = 'gone';" +
      probe("back") + "DELETE FROM probe WHERE id = 'back';" + probe("back") + "UPDATE probe SET n = 3 WHERE id = 'back';");
  const json p = page(base_);
  ASSERT_EQ(p["changes"].size(), 3u) << p.dump();
  EXPECT_EQ(p["changes"][0]["key"], json::array({"a"}));
  EXPECT_EQ(p["changes"][0]["row"]["n"], 2);
  EXPECT_EQ(p["changes"][1]["key"], json::array({"gone"}));
  EXPECT_TRUE(p["changes"][1]["row"].is_null());
  EXPECT_EQ(p["changes"][2]["row"]["n"], 3);
  EXPECT_EQ(p["cursor"], p["changes"][2]["rev"]);
  EXPECT_EQ(page(p["cursor"])["changes"].size(), 0u);
}

TEST_P(ChangeFeed, APageAfterAnyRevisionHoldsEachRowAtItsLatestEntry) {
  // Rows written again and again, deleted and written back, interleaved, so
  // that every revision falls before, inside or after a row's later entries.
  std::string writes;
  for (int round = 0; round < 4; ++round) {
    for (const char* id : {"a", "b", "c", "d"}) {
      if (round == 0) writes += probe(id);
      else writes += "UPDATE probe SET n = n + 1 WHERE id = '" + std::string(id) + "';";
    }
    if (round == 1) writes += "DELETE FROM probe WHERE id = 'b';";
    if (round == 2) writes += probe("b");
  }
  sql(writes);
  const std::int64_t head = sync_current_rev(*db_);
  // What a page holds, read the long way: every entry after the revision
  // grouped by row, each at its last revision, in that order.
  const auto expected = [&](std::int64_t after, std::uint64_t limit) {
    std::vector<std::int64_t> revs;
    db_->run([&](Connection& c) {
      c.each(c.render("SELECT max(rev) AS last FROM sync_changes WHERE rev > {p1} GROUP BY table_name, row_key "
                      "ORDER BY last LIMIT {p2}"),
             {after, static_cast<std::int64_t>(limit + 1)}, [&](const Row& r) { revs.push_back(r.i64(0)); });
    });
    return revs;
  };
  for (std::int64_t after = base_; after <= head; ++after) {
    for (const std::uint64_t limit : {1u, 2u, 500u}) {
      SCOPED_TRACE("after base+" + std::to_string(after - base_) + ", limit " + std::to_string(limit));
      auto want = expected(after, limit);
      const bool more = want.size() > limit;
      if (more) want.pop_back();
      const json p = page(after, limit);
      std::vector<std::int64_t> revs;
      for (const auto& ch : p["changes"]) revs.push_back(ch["rev"]);
      EXPECT_EQ(revs, want);
      EXPECT_EQ(p["cursor"], want.empty() ? after : want.back());
      EXPECT_EQ(p["more"], more);
    }
  }
}

TEST_P(ChangeFeed, ValuesInTheirJsonForms) {
  sql(sqlite() ? "INSERT INTO probe (id, n, r, b, t) VALUES ('v', 7, 1.5, x'0001ff', 'é'), ('e', NULL, 1e999, x'', NULL)"
               : "INSERT INTO probe (id, n, r, b, t, flag, d) VALUES ('v', 7, 1.5, '\\x0001ff', 'é', true, "
                 "'2026-03-01'), ('e', NULL, 'Infinity', '\\x', NULL, false, NULL)");
  const json p = page(base_);
  ASSERT_EQ(p["changes"].size(), 2u);
  json v = p["changes"][0]["row"];
  json e = p["changes"][1]["row"];
  if (!sqlite()) {
    EXPECT_EQ(v["flag"], 1);
    EXPECT_EQ(v["d"], "2026-03-01");
    EXPECT_EQ(e["flag"], 0);
    for (json* r : {&v, &e}) r->erase("flag"), r->erase("d");
  }
  EXPECT_EQ(v.dump(), R"({"b":{"$b64":"AAH/"},"id":"v","n":7,"r":1.5,"t":"é"})");
  EXPECT_EQ(e.dump(), R"({"b":{"$b64":""},"id":"e","n":null,"r":null,"t":null})");
}

TEST_P(ChangeFeed, TwoLargeRowsGiveOneRecordPerPage) {
  const std::string big(2'500'000, 'x');
  db_->run([&](Connection& c) {
    c.execute(c.render("INSERT INTO probe (id, t) VALUES ('big1', {p1}), ('big2', {p1})"), {big});
  });
  json p = page(base_);
  ASSERT_EQ(p["changes"].size(), 1u);
  EXPECT_EQ(p["changes"][0]["key"][0], "big1");
  EXPECT_EQ(p["more"], true);
  p = page(p["cursor"]);
  ASSERT_EQ(p["changes"].size(), 1u);
  EXPECT_EQ(p["changes"][0]["key"][0], "big2");
  EXPECT_EQ(p["more"], true);
  const std::int64_t cursor = p["cursor"];
  p = page(cursor);
  EXPECT_EQ(p["changes"].size(), 0u);
  EXPECT_EQ(p["cursor"], cursor);
  EXPECT_EQ(p["more"], false);
}

// Secrets and what stays on the PC: no record of them, and no byte of their
// values anywhere in the pages; the cursor still moves past them.
TEST_P(ChangeFeed, SecretsAndPrivateRowsNeverLeave) {
  const std::string now = "'2026-01-01T00:00:00.000Z'";
  sql("INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, badge_code, badge_lookup, created_at, "
      "updated_at) VALUES ('u1', 'Lina', 'cashier', 'HASH-SECRET-1', 'LOOKUP-SECRET-1', 'BADGE-SECRET-1', "
      "'BADGELOOKUP-SECRET-1', " + now + ", " + now + ");"
      "INSERT INTO app_settings (key, value_json, updated_at) VALUES "
      "('auth.instance-secret', '\"SIGNING-SECRET-1\"', " + now + "),"
      "('auth.mode', '\"passkey\"', " + now + "),"
      "('kr-backup-recovery-code', '\"RECOVERY-SECRET-1\"', " + now + "),"
      "('kr-user-profiles', '[{\"pin\":\"PROFILE-SECRET-1\"}]', " + now + "),"
      "('document-scan-v1', '{\"apiKey\":\"aes256-gcm:SEALED-SECRET-1\"}', " + now + "),"
      "('shop.note', '\"dpapi-machine:SEALED-SECRET-2\"', " + now + "),"
      "('store.name', '\"Chez Lina\"', " + now + ");"
      "INSERT INTO employees (id, employee_number, name, phone, address, employment_start, pay_basis, base_rate, "
      "created_at, updated_at) VALUES ('e1', 'E1', 'Sami', 'PHONE-SECRET-1', 'ADDRESS-SECRET-1', '2025-01-01', "
      "'monthly', 98765.25, " + now + ", " + now + ");"
      // A private table's change, as a trigger left from an older version writes it.
      "INSERT INTO sync_changes (table_name, row_key, deleted) VALUES ('print_jobs', '[\"pj\"]', 0);"
      "INSERT INTO sync_changes (table_name, row_key, deleted) VALUES ('payroll_entries', '[\"pe\"]', 0);");
  sql("DELETE FROM app_settings WHERE key = 'auth.instance-secret';");
  const std::int64_t head = sync_current_rev(*db_);

  std::string all;
  std::set<std::string> tables;
  json users, employee;
  std::vector<std::string> settings;
  std::int64_t after = base_;
  for (int guard = 0; guard < 100; ++guard) {
    const std::string text = changes_page_json(sync_changes_since(*db_, after, 2));
    all += text;
    const json p = json::parse(text);
    for (const auto& c : p["changes"]) {
      tables.insert(c["table"]);
      if (c["table"] == "users") users = c["row"];
      if (c["table"] == "employees") employee = c["row"];
      if (c["table"] == "app_settings") settings.push_back(c["key"][0]);
    }
    after = p["cursor"];
    if (!p["more"]) break;
  }
  EXPECT_EQ(after, head);
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
  EXPECT_EQ(all.find("98765"), std::string::npos);
  EXPECT_FALSE(tables.contains("print_jobs"));
  EXPECT_FALSE(tables.contains("payroll_entries"));
  EXPECT_EQ(settings, (std::vector<std::string>{"auth.mode", "store.name"}));
  EXPECT_EQ(users["passkey_hash"], "");
  EXPECT_EQ(users["passkey_lookup"], "linked-u1");
  EXPECT_TRUE(users["badge_code"].is_null());
  EXPECT_TRUE(users["badge_lookup"].is_null());
  EXPECT_EQ(users["name"], "Lina");
  EXPECT_EQ(employee["name"], "Sami");
  EXPECT_EQ(employee["phone"], "");
  EXPECT_EQ(employee["base_rate"], 0);
}

TEST_P(ChangeFeed, HeadAndCursors) {
  const auto head = sync_head_read(*db_);
  EXPECT_EQ(head.rev, base_);
  EXPECT_TRUE(journal_triggers_present(*db_, "sales"));
  EXPECT_EQ(sales::sales_cursor_read(*db_), base_);
  sql(probe("a"));
  EXPECT_EQ(changed_sales_rev(*db_, "products"), base_ + 1);

  // A table whose triggers are not all there, or disabled, has no cursor.
  sql(sqlite() ? "DROP TRIGGER kr_sync1_sales_upd" : "ALTER TABLE sales DISABLE TRIGGER kr_sync1");
  EXPECT_FALSE(journal_triggers_present(*db_, "sales"));
  EXPECT_EQ(sales::sales_cursor_read(*db_), std::nullopt);
  EXPECT_EQ(changed_sales_rev(*db_, "products"), base_ + 1);

  // Without the journal: the head keeps the event cursor, the revision is
  // unknown, the feed says why.
  sql("DROP TABLE sync_changes");
  const auto blind = sync_head_read(*db_);
  EXPECT_EQ(blind.rev, std::nullopt);
  EXPECT_EQ(changed_sales_rev(*db_, "products"), std::nullopt);
  try {
    sync_changes_since(*db_, 0, 10);
    ADD_FAILURE() << "a page without a journal";
  } catch (const Error& e) {
    if (!sqlite()) EXPECT_STREQ(e.what(), "sync:no-journal");
    else EXPECT_NE(std::string(e.what()).find("sync_changes"), std::string::npos) << e.what();
  }
}

// A page is read beside the tills' writes: while another holder keeps the
// database lock, a page still comes (a page under the lock would never
// return here).
TEST_P(ChangeFeed, PagesNeverTakeTheDatabaseLock) {
  sql(probe("a"));
  const std::size_t n = db_->run([&](Connection&) { return sync_changes_since(*db_, base_, 10).changes.size(); });
  EXPECT_EQ(n, 1u);
  if (sqlite()) return;  // the head and the cursors read under the lock there
  // On a shared database the head, the cursors and the event pages too.
  db_->run([&](Connection&) {
    EXPECT_EQ(sync_head_read(*db_).rev, base_ + 1);
    EXPECT_EQ(changed_sales_rev(*db_, "sales"), base_ + 1);
    EXPECT_TRUE(domain_events_after_dispatch(*db_, 0, 10).empty());
  });
}

KR_BOTH_DIALECTS(ChangeFeed);

}  // namespace
}  // namespace kr::db
