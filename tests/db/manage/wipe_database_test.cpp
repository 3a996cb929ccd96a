// Wiping the business data of an opened database, in both dialects: what
// stays, what goes, which numbering carries on, and that a failure part-way
// leaves every row where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "db/events/domain_events.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/manage/ping_database.h"
#include "db/manage/wipe_database.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

class WipeDatabase : public test::OpenDbTest {
 protected:
  void SetUp() override {
    OpenDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, target(), {}}, std::move(conn_));
    install_change_journal(*db_);
    conn_ = connect();
    const auto settings = {"auth.instance-secret", "kr-backup-recovery-code", "auth.mode", "kr-settings"};
    for (const char* key : settings) {
      conn_->execute(conn_->render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ({p1}, '\"x\"', 't') "
                                   "ON CONFLICT (key) DO NOTHING"),
                     {std::string(key)});
    }
    for (int i = 0; i < 3; ++i) add_history_row();
    record_domain_event(*db_, {event_kind::kStockChanged});
    last_cursor_ = record_domain_event(*db_, {event_kind::kStockChanged}).cursor;
  }

  std::int64_t add_history_row() {
    return conn_->one(conn_->render("INSERT INTO catalog_reference_history (kind, reference_id, old_name, new_name, "
                                    "changed_at) VALUES ('brand', 'b-1', 'A', 'B', 't') RETURNING id"),
                      {}, [](const Row& r) { return r.i64(0); });
  }

  std::vector<std::string> tables() {
    return conn_->list(conn_->pick("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                                   "SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema()"),
                       {}, [](const Row& r) { return r.text(0); });
  }

  std::vector<std::string> trigger_names() {
    return conn_->list(conn_->pick("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
                                   "SELECT tgname::text || ' ' || tgrelid::regclass::text FROM pg_trigger "
                                   "WHERE NOT tgisinternal ORDER BY 1"),
                       {}, [](const Row& r) { return r.text(0); });
  }

  // The rows of the tables a wipe keeps whole.
  std::vector<std::string> kept_rows() {
    std::vector<std::string> out;
    bool keep = false;
    for (auto& line : test::database_snapshot(*conn_)) {
      if (line.back() == ':') {
        const std::string table = line.substr(0, line.size() - 1);
        keep = wipe_keeps_table(table) && table != "app_settings" && table != "domain_events";
      }
      if (keep) out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<DbState> db_;
  std::int64_t last_cursor_ = 0;
};

TEST_P(WipeDatabase, KeepsTheListedTablesAndTwoSettingsAndEmptiesEverythingElse) {
  const auto kept_before = kept_rows();
  ASSERT_GT(count("SELECT COUNT(*) FROM registers"), 0);
  ASSERT_GT(count("SELECT COUNT(*) FROM store_profile"), 0);
  const auto triggers_before = trigger_names();
  const std::int64_t rev_before = sync_current_rev(*db_);
  ASSERT_GT(rev_before, 0);
  const std::string journal_before = db_->run([](Connection& c) { return sync_journal_identity(c); });
  ASSERT_FALSE(journal_before.empty());

  wipe_database(*db_);

  EXPECT_EQ(kept_rows(), kept_before);
  for (const std::string& table : tables()) {
    // PostgreSQL journals the settings deleted (its journal triggers fire at
    // commit); nothing from before the wipe is left there.
    if (table == "sync_changes") {
      EXPECT_EQ(count("SELECT COUNT(*) FROM sync_changes WHERE rev <= " + std::to_string(rev_before)), 0);
    } else if (table == "sync_identity") {
      // A journal of its own: phones holding copies of before copy the shop again.
      const std::string after = db_->run([](Connection& c) { return sync_journal_identity(c); });
      EXPECT_FALSE(after.empty());
      EXPECT_NE(after, journal_before);
    } else if (!wipe_keeps_table(table)) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM \"" + table + "\""), 0) << table;
    }
  }
  EXPECT_EQ(conn_->list("SELECT key FROM app_settings ORDER BY key", {}, [](const Row& r) { return r.text(0); }),
            (std::vector<std::string>{"auth.instance-secret", "kr-backup-recovery-code"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events"), 0);

  // The journals' numbering carries on; every other table's starts again.
  EXPECT_GT(record_domain_event(*db_, {event_kind::kStockChanged}).cursor, last_cursor_);
  EXPECT_EQ(add_history_row(), 1);
  // The schema's triggers and the journal's are back: the write was journaled
  // above the last revision seen before the wipe.
  EXPECT_EQ(trigger_names(), triggers_before);
  EXPECT_GT(sync_current_rev(*db_), rev_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_changes WHERE table_name = 'catalog_reference_history'"), 1);
}

TEST_P(WipeDatabase, AFailurePartWayDeletesNothing) {
  // A trigger that refuses to let one table be emptied, met after several
  // other tables have been.
  db_->run([&](Connection& c) {
    if (sqlite()) {
      c.batch("CREATE TEMP TRIGGER refuse_wipe BEFORE DELETE ON main.catalog_reference_history "
              "BEGIN SELECT RAISE(ABORT, 'wipe refused'); END;");
    } else {
      c.batch("CREATE FUNCTION refuse_wipe() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'wipe refused'; "
              "END $$; CREATE TRIGGER refuse_wipe BEFORE TRUNCATE ON catalog_reference_history "
              "EXECUTE FUNCTION refuse_wipe();");
    }
  });
  const auto before = test::database_snapshot(*conn_);
  const auto triggers_before = trigger_names();

  try {
    wipe_database(*db_);
    FAIL() << "the wipe went through";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("wipe refused"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::database_snapshot(*conn_), before);
  EXPECT_EQ(trigger_names(), triggers_before);
  // The handle is still usable.
  EXPECT_NO_THROW(ping_database(*db_));
}

KR_BOTH_DIALECTS(WipeDatabase);

TEST(WipeDatabasePg, WithOnlyTheKeptTablesStillTrimsTheSettings) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  auto c = PgConnection::connect(pg.url());
  c->batch("CREATE TABLE registers (id TEXT PRIMARY KEY); INSERT INTO registers VALUES ('main');"
           "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT NOT NULL, updated_at TEXT NOT NULL);"
           "INSERT INTO app_settings VALUES ('kr-backup-recovery-code', '1', 't'), ('pos-options', '2', 't');");
  wipe_database_pg(*c);
  EXPECT_EQ(c->list("SELECT key FROM app_settings", {}, [](const Row& r) { return r.text(0); }),
            std::vector<std::string>{"kr-backup-recovery-code"});
  EXPECT_EQ(c->one("SELECT COUNT(*)::bigint FROM registers", {}, [](const Row& r) { return r.i64(0); }), 1);
}

}  // namespace
}  // namespace kr::db
