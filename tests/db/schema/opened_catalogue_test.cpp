// The catalogue of a freshly opened database, both dialects against one
// list: the script's objects and what the opening adds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/db/open/open_fixture.h"
#include "tests/db/schema/expected_schema.h"
#include "tests/db/schema/opened_schema.h"

namespace kr::db {
namespace {

namespace expected = test::schema;

// Compares names only: names() reads what the database holds, add() gathers what the lists expect,
// and both give sets, so neither the order of the lists nor that of the query rows matters.
class OpenedCatalogue : public test::OpenDbTest {
 protected:
  // The live-change trigger and its function belong to the change
  // notification, installed at the end of a PostgreSQL opening; they are
  // checked with it, not here.
  std::set<std::string> names(std::string_view sqlite_sql, std::string_view pg_sql) {
    std::set<std::string> out;
    // Only the query of the dialect under test is run, which lets the functions check pass an
    // empty SQLite text.
    conn_->each(sqlite() ? sqlite_sql : pg_sql, {}, [&](const Row& r) {
      auto name = r.text(0);
      if (name != "kr_live_changes" && name != "kr_notify_change") out.insert(std::move(name));
    });
    return out;
  }
  template <class List>
  static void add(std::set<std::string>& to, const List& list) {
    for (auto name : list) to.insert(std::string(name));
  }
};

// Set equality fails on a missing object and on an extra one alike, so an object added to the
// opening must also be added to the lists and to the counts below.
TEST_P(OpenedCatalogue, HoldsExactlyTheScriptAndTheOpeningObjects) {
  std::set<std::string> tables, indexes, triggers, functions;
  add(tables, expected::kTables);
  add(tables, expected::kOpeningTables);
  add(indexes, expected::kIndexes);
  add(indexes, expected::kOpeningIndexes);
  if (sqlite()) {
    tables.insert("item_last_sales_raising");
    add(triggers, expected::kSqliteTriggers);
    add(triggers, expected::kOpeningSqliteTriggers);
    // Each of the 8 posting tables takes each of the 5 suffixes, 40 names in all, such as
    // shifts_sealed_delete.
    for (auto t : expected::kPostingTables)
      for (auto s : expected::kSqlitePostingTriggerSuffixes) triggers.insert(std::string(t) + std::string(s));
  } else {
    add(triggers, expected::kPostgresTriggers);
    add(triggers, expected::kOpeningPostgresTriggers);
    add(functions, expected::kPostgresFunctions);
    add(functions, expected::kOpeningPostgresFunctions);
    // Here 8 tables by 3 suffixes give 24 triggers, and two functions per table give 16.
    for (auto t : expected::kPostingTables) {
      for (auto s : expected::kPostgresPostingTriggerSuffixes) triggers.insert(std::string(t) + std::string(s));
      functions.insert("kr_guard_day_" + std::string(t));
      functions.insert("kr_guard_final_period_" + std::string(t));
    }
  }
  // The 19 tables give 57 triggers on SQLite; with truncate they give 76 on PostgreSQL, plus 19
  // functions.
  for (auto t : expected::kOtherMonthTables) {
    for (auto e : {"insert", "update", "delete"}) triggers.insert(std::string(t) + "_forget_other_months_" + e);
    if (!sqlite()) {
      triggers.insert(std::string(t) + "_forget_other_months_truncate");
      functions.insert("kr_forget_other_months_" + std::string(t));
    }
  }
  if (sqlite())
    for (auto e : {"insert", "update", "delete"}) triggers.insert(std::string("sales_forget_other_months_") + e);
  // The counts the opened database must show.
  EXPECT_EQ(tables.size(), sqlite() ? 122u : 121u);
  // 73 from the script and 27 from the opening. A name listed twice counts once, since these are
  // sets.
  EXPECT_EQ(indexes.size(), 100u);
  // SQLite: 64 + 31 + 40 + 57 + 3 for the sales = 195. PostgreSQL: 36 + 22 + 24 + 76 = 158.
  EXPECT_EQ(triggers.size(), sqlite() ? 195u : 158u);
  if (!sqlite()) {
    // 19 of the script, 25 of the opening, 16 day and period guards and 19 for the other months.
    EXPECT_EQ(functions.size(), 79u);
  }

  EXPECT_EQ(names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                  "SELECT tablename FROM pg_tables WHERE schemaname = 'public'"),
            tables);
  // Indexes that back a primary key or unique constraint are left out: SQLite stores them with a
  // null sql, and PostgreSQL gives them the name of their constraint.
  EXPECT_EQ(names("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                  "SELECT i.indexname FROM pg_indexes i WHERE i.schemaname = 'public' AND NOT EXISTS ("
                  " SELECT 1 FROM pg_constraint c WHERE c.conname = i.indexname)"),
            indexes);
  // Internal triggers are those PostgreSQL creates itself, for instance to enforce foreign keys.
  EXPECT_EQ(names("SELECT name FROM sqlite_master WHERE type = 'trigger'",
                  "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal"),
            triggers);
  if (!sqlite()) {
    EXPECT_EQ(names("", "SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                        "WHERE n.nspname = 'public'"),
              functions);
  }
}

KR_BOTH_DIALECTS(OpenedCatalogue);

}  // namespace
}  // namespace kr::db
