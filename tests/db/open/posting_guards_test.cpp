// The day-state and seal guards of the posting tables, and the one-time
// posting-day back-fill.
#include <gtest/gtest.h>

#include "db/migrations/migration_registry.h"
#include "db/open/posting_guards.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

constexpr const char* kDayClosed = "journee close ou en cours de cloture";
constexpr const char* kSealed = "document scelle par une cloture";

class PostingGuards : public test::OpenDbTest {
 protected:
  std::string sale(const std::string& id, const std::string& business_date, const std::string& posting_day = "NULL",
                   const std::string& ts = "'2024-05-02T10:00:00.000Z'") {
    return error_of("INSERT INTO sales (id, timestamp, business_date, posting_day) VALUES ('" + id + "', " + ts + ", " +
                    business_date + ", " + posting_day + ")");
  }
  bool refused(const std::string& err, const char* text) { return err.find(text) != std::string::npos; }
};

TEST(DayGuardSql, PrefixesEveryColumn) {
  EXPECT_EQ(day_guard_sql("sales"), "COALESCE(NEW.posting_day, NEW.business_date, substr(NEW.timestamp, 1, 10))");
  EXPECT_EQ(day_guard_sql("purchase_returns"),
            "COALESCE(NEW.posting_day, NULLIF(NEW.document_date, ''), substr(NEW.created_at, 1, 10))");
  EXPECT_EQ(posting_day_expression(posting_tables()[6]), "COALESCE(posting_day, business_date, substr(opened_at, 1, 10))");
}

TEST_P(PostingGuards, DayStateGuardPlacesInsertsByTheirPostingDay) {
  conn_->batch(
      "INSERT INTO business_days (business_date, state, opened_at) VALUES ('2024-05-01', 'closing', 'x'),"
      " ('2024-05-02', 'closed', 'x'), ('2024-05-03', 'open', 'x')");
  EXPECT_TRUE(refused(sale("s1", "'2024-05-01'"), kDayClosed));
  EXPECT_EQ(sale("s2", "'2024-05-01'", "'2024-05-03'"), "<no error>");       // posting_day comes first
  EXPECT_TRUE(refused(sale("s3", "NULL", "NULL", "'2024-05-02T09:00:00.000Z'"), kDayClosed));  // by the timestamp
  EXPECT_EQ(sale("s4", "'2024-05-04'"), "<no error>");                       // a day without a row is open
  // A purchase return with an empty document date posts by created_at; a
  // receipt with an empty one posts to '', which is no business day.
  EXPECT_TRUE(refused(error_of("INSERT INTO purchase_returns (id, created_at, document_date) VALUES "
                               "('r1', '2024-05-02T10:00:00.000Z', '')"),
                      kDayClosed));
  EXPECT_EQ(error_of("INSERT INTO purchase_receipts (id, created_at, document_date) VALUES "
                     "('p1', '2024-05-02T10:00:00.000Z', '')"),
            "<no error>");
}

TEST_P(PostingGuards, SealedRowsKeepTheirDatesAndStay) {
  ASSERT_EQ(sale("s1", "'2024-05-03'"), "<no error>");
  EXPECT_EQ(error_of("UPDATE sales SET closure_id = 'c1' WHERE id = 's1'"), "<no error>");
  for (const char* change : {"business_date = '2024-05-04'", "posting_day = '2024-05-04'", "closure_id = NULL",
                             "closure_id = 'c2'"}) {
    EXPECT_TRUE(refused(error_of(std::string("UPDATE sales SET ") + change + " WHERE id = 's1'"), kSealed)) << change;
  }
  EXPECT_EQ(error_of("UPDATE sales SET refunded_items_json = '[\"x\"]' WHERE id = 's1'"), "<no error>");
  EXPECT_EQ(error_of("UPDATE sales SET closure_id = 'c1', business_date = '2024-05-03' WHERE id = 's1'"), "<no error>");
  EXPECT_TRUE(refused(error_of("DELETE FROM sales WHERE id = 's1'"), kSealed));
  ASSERT_EQ(sale("s2", "'2024-05-03'"), "<no error>");
  EXPECT_EQ(error_of("DELETE FROM sales WHERE id = 's2'"), "<no error>");
}

TEST_P(PostingGuards, PostingDayBackFillRunsOnce) {
  conn_->batch(
      "INSERT INTO sales (id, timestamp, business_date) VALUES ('s1', '2024-05-02T10:00:00.000Z', '2024-05-01');"
      "INSERT INTO purchase_returns (id, created_at, document_date) VALUES "
      "('r1', '2024-05-02T10:00:00.000Z', '');"
      "DELETE FROM schema_migrations WHERE id = 'financial-posting-stamps-v1';");
  reopen();
  EXPECT_EQ(text("SELECT posting_day FROM sales WHERE id = 's1'"), "2024-05-01");
  EXPECT_EQ(text("SELECT posting_day FROM purchase_returns WHERE id = 'r1'"), "2024-05-02");
  ASSERT_EQ(sale("s2", "'2024-05-01'"), "<no error>");
  reopen();
  EXPECT_EQ(text("SELECT posting_day FROM sales WHERE id = 's2'"), "<null>");
}

KR_BOTH_DIALECTS(PostingGuards);

}  // namespace
}  // namespace kr::db
