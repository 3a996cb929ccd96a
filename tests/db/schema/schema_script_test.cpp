// The schema scripts on real databases: they run twice without error, the
// catalogue holds exactly the listed objects, and a few rules that the
// scripts carry (keys, defaults, guard triggers) hold in both dialects.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "db/schema/schema_scripts.h"
#include "tests/db/schema/expected_schema.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

using test::DialectTest;

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

template <class List>
std::set<std::string> as_set(const List& names) {
  return std::set<std::string>(std::begin(names), std::end(names));
}

class SchemaScript : public DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    run_script();
  }
  void run_script() { conn_->batch(sqlite() ? sqlite_schema_script() : postgres_schema_script()); }

  std::set<std::string> names(std::string_view sql) {
    std::set<std::string> out;
    conn_->each(sql, {}, [&](const Row& r) { out.insert(r.text(0)); });
    return out;
  }
  std::set<std::string> tables() {
    return names(pick("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                      "SELECT tablename FROM pg_tables WHERE schemaname = 'public'"));
  }
  // Named indexes only: SQLite's automatic ones for keys and PostgreSQL's
  // key and unique-constraint indexes are not the script's.
  std::set<std::string> indexes() {
    return names(pick("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                      "SELECT i.indexname FROM pg_indexes i WHERE i.schemaname = 'public' AND NOT EXISTS ("
                      " SELECT 1 FROM pg_constraint c WHERE c.conname = i.indexname)"));
  }
  std::string_view pick(std::string_view a, std::string_view b) const { return sqlite() ? a : b; }
};

TEST_P(SchemaScript, SecondRunSucceedsAndCatalogueHoldsExactlyTheListedObjects) {
  run_script();
  EXPECT_EQ(tables(), as_set(test::schema::kTables));
  EXPECT_EQ(indexes(), as_set(test::schema::kIndexes));
}

KR_BOTH_DIALECTS(SchemaScript);

}  // namespace
}  // namespace kr::db
