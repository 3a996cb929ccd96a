// The change journal and the notification triggers over the whole schema of
// an opened database: every table gets what it should, a second start adds
// nothing, and a write to a business table is journaled.
#include <gtest/gtest.h>

#include "db/frame/db_state.h"
#include "db/live/live_triggers.h"
#include "db/sync/change_journal.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

class JournalOnFullSchema : public test::OpenDbTest {
 protected:
  // Journaled tables, and how many journal triggers exist.
  std::pair<std::int64_t, std::int64_t> coverage() {
    // A SQLite trigger handles a single event, so a journaled table needs three (insert, update,
    // delete); a PostgreSQL trigger can serve several events, so one is enough. Twenty journaled
    // tables would give 60 here and 20 below.
    if (sqlite()) {
      std::int64_t tables = 0;
      conn_->each("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                  [&](const Row& r) { tables += is_journaled_table(r.text(0)) ? 3 : 0; });
      return {tables, count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr\\_sync1\\_%' ESCAPE '\\'")};
    }
    std::int64_t tables = 0;
    // The join on the primary key index leaves out tables without one and yields a table at most
    // once, since it has a single primary key.
    conn_->each(
        "SELECT c.relname::text FROM pg_class c JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
        "WHERE c.relnamespace = to_regnamespace(current_schema()) AND c.relkind = 'r'",
        {}, [&](const Row& r) { tables += is_journaled_table(r.text(0)) ? 1 : 0; });
    return {tables, count("SELECT COUNT(*) FROM pg_trigger g JOIN pg_proc p ON p.oid = g.tgfoid WHERE g.tgname = 'kr_sync1' "
                                "AND p.proname LIKE 'kr\\_sync1\\_%'")};
  }
};

TEST_P(JournalOnFullSchema, EveryJournaledTableGetsItsTriggersOnceAndWritesReachTheJournal) {
  // The connection moves into the state, so conn_ is empty until it is reopened below; coverage()
  // needs it.
  DbState db(ResolvedDbConfig{}, std::move(conn_));
  testing::internal::CaptureStderr();
  install_change_journal(db);
  install_change_journal(db);  // the next start
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  conn_ = connect();

  const auto [expected, triggers] = coverage();
  // Guards against 0 == 0 passing below; with three triggers a table, SQLite needs at least 17
  // journaled tables.
  EXPECT_GT(expected, 50);
  EXPECT_EQ(triggers, expected);

  const std::int64_t before = count("SELECT COUNT(*) FROM sync_changes");
  // Changes no value, yet still fires update triggers for the rows it matches.
  conn_->execute(conn_->render("UPDATE registers SET name = name"));
  EXPECT_GT(count("SELECT COUNT(*) FROM sync_changes WHERE table_name = 'registers'"), 0);
  // The total must grow, because entries for registers could predate the update.
  EXPECT_GT(count("SELECT COUNT(*) FROM sync_changes"), before);
}

TEST_P(JournalOnFullSchema, NotificationTriggersCoverEveryTableButTheQuietOnes) {
  if (sqlite()) GTEST_SKIP() << "PostgreSQL only";
  install_live_triggers(*conn_);
  install_live_triggers(*conn_);
  std::int64_t loud = 0;
  conn_->each("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema()", {},
              [&](const Row& r) { loud += carries_live_trigger(r.text(0)) ? 1 : 0; });
  // PostgreSQL keeps trigger names unique within a table, so this counts tables carrying the
  // trigger.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'kr_live_changes'"), loud);
}

KR_BOTH_DIALECTS(JournalOnFullSchema);

}  // namespace
}  // namespace kr::db
