// A database made when stocktakes covered only every article or a family
// takes counts of chosen articles after its next opening, with its old
// sessions and their lines kept and still tied together.
#include <gtest/gtest.h>

#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

constexpr const char* kFine = "<no error>";

class StocktakeScopeMigration : public test::OpenDbTest {
 protected:
  // Puts the table back as it was made before the scope "products" existed.
  void narrow_the_scope() {
    if (conn_->is_sqlite()) {
      conn_->batch("PRAGMA writable_schema = ON;"
                   "UPDATE sqlite_master SET sql = replace(sql, ', ''products''', '') "
                   "WHERE type = 'table' AND name = 'stocktake_sessions';"
                   "PRAGMA writable_schema = OFF;");
      // A new schema version makes the connection read the table again.
      const auto version = count("PRAGMA schema_version");
      conn_->batch("PRAGMA schema_version = " + std::to_string(version + 1));
    } else {
      conn_->batch("ALTER TABLE stocktake_sessions DROP CONSTRAINT stocktake_sessions_scope_kind_check, "
                   "ADD CONSTRAINT stocktake_sessions_scope_kind_check CHECK (scope_kind IN ('all', 'family'))");
    }
  }
  std::string insert_session(const std::string& id, const std::string& scope) {
    return error_of("INSERT INTO stocktake_sessions (id, name, scope_kind, status, created_at) VALUES ('" + id +
                    "', 'Inv', '" + scope + "', 'posted', '2024-01-01')");
  }
};

TEST_P(StocktakeScopeMigration, OldSessionsStayAndChosenArticlesBecomePossible) {
  narrow_the_scope();
  EXPECT_EQ(insert_session("old", "all"), kFine);
  EXPECT_EQ(error_of("INSERT INTO stocktake_lines (session_id, product_id, product_name, expected_quantity) "
                     "VALUES ('old', 'p', 'Pain', 3)"),
            kFine);
  EXPECT_NE(insert_session("early", "products"), kFine);

  reopen();
  EXPECT_EQ(insert_session("chosen", "products"), kFine);
  EXPECT_NE(insert_session("bad", "shelf"), kFine);
  EXPECT_EQ(text("SELECT s.scope_kind || '/' || l.product_name FROM stocktake_lines l "
                 "JOIN stocktake_sessions s ON s.id = l.session_id"),
            "all/Pain");
  // The lines still refer to the sessions: a line of no session is refused.
  EXPECT_NE(error_of("INSERT INTO stocktake_lines (session_id, product_id) VALUES ('none', 'p')"), kFine);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions"), 2);
  reopen();  // nothing left to do
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions"), 2);
}

KR_BOTH_DIALECTS(StocktakeScopeMigration);

}  // namespace
}  // namespace kr::db
