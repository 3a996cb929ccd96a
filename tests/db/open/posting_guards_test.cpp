// The day-state and seal guards of the posting tables, and the one-time
// posting-day back-fill.
#include <gtest/gtest.h>

#include "db/migrations/migration_registry.h"
#include "db/open/posting_guards.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

// Looked for inside the error text with find, so words around them do not matter.
constexpr const char* kDayClosed = "journee close ou en cours de cloture";
constexpr const char* kSealed = "document scelle par une cloture";

class PostingGuards : public test::OpenDbTest {
 protected:
  // The dates are spliced in as SQL, not as values: a caller passes '2024-05-01' with its quotes,
  // and NULL stays the keyword. The id is quoted here. Returns what error_of returns, so an
  // accepted sale reads "<no error>".
  std::string sale(const std::string& id, const std::string& business_date, const std::string& posting_day = "NULL",
                   const std::string& ts = "'2024-05-02T10:00:00.000Z'") {
    return error_of("INSERT INTO sales (id, timestamp, business_date, posting_day) VALUES ('" + id + "', " + ts + ", " +
                    business_date + ", " + posting_day + ")");
  }
  // An accepted statement reads "<no error>", which holds neither refusal text, so it cannot pass
  // for a refusal.
  bool refused(const std::string& err, const char* text) { return err.find(text) != std::string::npos; }
};

TEST(DayGuardSql, PrefixesEveryColumn) {
  EXPECT_EQ(day_guard_sql("sales"), "COALESCE(NEW.posting_day, NEW.business_date, substr(NEW.timestamp, 1, 10))");
  // NULLIF makes an empty document_date NULL, so COALESCE goes on to created_at: '' with
  // '2024-05-02T10:00:00.000Z' gives 2024-05-02.
  EXPECT_EQ(day_guard_sql("purchase_returns"),
            "COALESCE(NEW.posting_day, NULLIF(NEW.document_date, ''), substr(NEW.created_at, 1, 10))");
  // The same rule without the NEW. prefix, for use outside a trigger. The index ties this line to
  // the order of posting_tables(): entry 6 must stay the one that falls back on opened_at.
  EXPECT_EQ(posting_day_expression(posting_tables()[6]), "COALESCE(posting_day, business_date, substr(opened_at, 1, 10))");
}

TEST_P(PostingGuards, DayStateGuardPlacesInsertsByTheirPostingDay) {
  conn_->batch(
      "INSERT INTO business_days (business_date, state, opened_at) VALUES ('2024-05-01', 'closing', 'x'),"
      " ('2024-05-02', 'closed', 'x'), ('2024-05-03', 'open', 'x')");
  // A day in state 'closing' refuses a new row just as a closed one does.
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
  // This update is the sealing itself: closure_id goes from NULL to 'c1', and the guard has to let
  // that through.
  EXPECT_EQ(error_of("UPDATE sales SET closure_id = 'c1' WHERE id = 's1'"), "<no error>");
  // The changes are tried in turn on one row. Each must be refused, so the row still holds 'c1'
  // and its first dates when the next one runs. Clearing the seal and swapping it for another
  // closure count as changes too.
  for (const char* change : {"business_date = '2024-05-04'", "posting_day = '2024-05-04'", "closure_id = NULL",
                             "closure_id = 'c2'"}) {
    EXPECT_TRUE(refused(error_of(std::string("UPDATE sales SET ") + change + " WHERE id = 's1'"), kSealed)) << change;
  }
  EXPECT_EQ(error_of("UPDATE sales SET refunded_items_json = '[\"x\"]' WHERE id = 's1'"), "<no error>");
  // Naming a sealed column is no offence when its value stays the same: 'c1' and 2024-05-03 are
  // what the row already holds.
  EXPECT_EQ(error_of("UPDATE sales SET closure_id = 'c1', business_date = '2024-05-03' WHERE id = 's1'"), "<no error>");
  EXPECT_TRUE(refused(error_of("DELETE FROM sales WHERE id = 's1'"), kSealed));
  // The same delete on a row without a closure_id goes through, so it is the seal that holds s1.
  ASSERT_EQ(sale("s2", "'2024-05-03'"), "<no error>");
  EXPECT_EQ(error_of("DELETE FROM sales WHERE id = 's2'"), "<no error>");
}

TEST_P(PostingGuards, PostingDayBackFillRunsOnce) {
  // The rows go in without a posting_day, and removing the migration's mark makes the next opening
  // run the back-fill again. The rows have to be there before reopen, as the fill happens while
  // the database opens.
  conn_->batch(
      "INSERT INTO sales (id, timestamp, business_date) VALUES ('s1', '2024-05-02T10:00:00.000Z', '2024-05-01');"
      "INSERT INTO purchase_returns (id, created_at, document_date) VALUES "
      "('r1', '2024-05-02T10:00:00.000Z', '');"
      "DELETE FROM schema_migrations WHERE id = 'financial-posting-stamps-v1';");
  reopen();
  // s1 takes its business_date although its timestamp says the 2nd. r1 has an empty document_date
  // and so takes the day of created_at.
  EXPECT_EQ(text("SELECT posting_day FROM sales WHERE id = 's1'"), "2024-05-01");
  EXPECT_EQ(text("SELECT posting_day FROM purchase_returns WHERE id = 'r1'"), "2024-05-02");
  // Written after the mark is back. Were the back-fill to run at every opening, s2 would get
  // 2024-05-01 instead of staying NULL.
  ASSERT_EQ(sale("s2", "'2024-05-01'"), "<no error>");
  reopen();
  EXPECT_EQ(text("SELECT posting_day FROM sales WHERE id = 's2'"), "<null>");
}

// A closed day's drawer rows, sales and returns stay whole: no column moves
// but a sale's refund marks, and what the opening fills in that was never
// known. A row stamped while its own day is still open is that day's to close.
TEST_P(PostingGuards, AClosedDaysRowsAreSealedWhole) {
  // The business days must come last in the batch: with 2024-05-01 already closed, the day guard
  // would refuse the rows dated on it. sh0 carries the stamp 'c1' while its own day, 2024-04-30,
  // stays open, which sets it apart from sh1.
  conn_->batch(
      "INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status, "
      "closure_id) VALUES ('sh1', 'r1', '2024-05-01', 'u', 'U', 't', 'closed', 'c1'), ('sh0', 'r2', '2024-04-30', "
      "'u', 'U', 't', 'open', 'c1');"
      "INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
      "actual_cash, note, handover_amount, closure_id) VALUES ('ws1', 'u', 'U', 'r1', '2024-05-01', 't', "
      "'completed', 100, 'fin', 100, 'c1'), ('ws2', 'u', 'U', 'r1', '2024-05-01', 't', 'completed', NULL, NULL, NULL, "
      "'c1');"
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date, closure_id) "
      "VALUES ('m1', 'add', 20, 't', 'u', 'U', '2024-05-01', 'c1');"
      "INSERT INTO sales (id, timestamp, business_date, total, payment_method, closure_id) VALUES ('s1', "
      "'2024-05-01T10:00:00.000Z', '2024-05-01', 10, 'card', 'c1');"
      "INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, business_date, total) VALUES ('ret1', 'RET-1', 's1', '2024-05-01T11:00:00.000Z', "
      "'u', 'U', 'x', 'card', 'r1', '2024-05-01', 10);"
      // The day closed once its rows were in.
      "INSERT INTO business_days (business_date, state, opened_at, closure_id) VALUES ('2024-05-01', 'closed', 'x', "
      "'c1'), ('2024-04-30', 'open', 'x', NULL);");
  struct Case {
    const char* change;
    const char* refusal;  // nullptr: the change goes through
  };
  // The order matters, as the cases share their rows. ws2 starts with no opening_cash, so 50 is
  // accepted, and the next case is refused only because that 50 is now stored. ret2 is a new row,
  // not a change to a sealed one, so it meets the day guard's message rather than the seal's.
  const Case cases[] = {
      {"UPDATE work_sessions SET note = 'recompte', handover_amount = NULL WHERE id = 'ws1'", kSealed},
      {"UPDATE work_sessions SET actual_cash = 90 WHERE id = 'ws1'", kSealed},
      {"UPDATE work_sessions SET status = 'active' WHERE id = 'ws1'", kSealed},
      {"UPDATE work_sessions SET opening_cash = 50 WHERE id = 'ws2'", nullptr},  // never known until now
      {"UPDATE work_sessions SET opening_cash = 60 WHERE id = 'ws2'", kSealed},  // known since
      {"UPDATE shifts SET closing_balance = 5 WHERE id = 'sh1'", kSealed},
      {"UPDATE cash_movements SET amount = 25 WHERE id = 'm1'", kSealed},
      {"UPDATE cash_movements SET note = 'x' WHERE id = 'm1'", kSealed},
      {"UPDATE sales SET total = 12 WHERE id = 's1'", kSealed},
      {"UPDATE sales SET payment_method = 'credit', client_id = 'c' WHERE id = 's1'", kSealed},
      {"UPDATE sales SET refunded_items_json = '[\"a\"]', fully_refunded = {true} WHERE id = 's1'", nullptr},
      {"UPDATE sales SET receipt_code = 'R0000000001' WHERE id = 's1'", nullptr},
      {"INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
       "refund_method, register_id, business_date, total) VALUES ('ret2', 'RET-2', 's1', '2024-05-02T09:00:00.000Z', "
       "'u', 'U', 'x', 'card', 'r1', '2024-05-01', 10)",
       kDayClosed},
      // Stamped by the next day's closure, its own day still open.
      {"UPDATE shifts SET status = 'closed', closing_balance = 40 WHERE id = 'sh0'", nullptr},
  };
  for (const Case& c : cases) {
    std::string change = c.change;
    // The two dialects write a boolean differently, and error_of gets the finished text, so the
    // mark is replaced here. The 6 is the length of {true}.
    if (const auto at = change.find("{true}"); at != std::string::npos) change.replace(at, 6, sqlite() ? "1" : "TRUE");
    const std::string e = error_of(change);
    if (c.refusal) EXPECT_TRUE(refused(e, c.refusal)) << c.change << ": " << e;
    else EXPECT_EQ(e, "<no error>") << c.change;
  }
  // The first case changed note and handover_amount in one statement. The old note shows that the
  // refusal left nothing half written.
  EXPECT_EQ(text("SELECT note FROM work_sessions WHERE id = 'ws1'"), "fin");
  // The opening's back-fills meet the sealed rows and leave them be.
  reopen();
  // The cast may print the amount as 20 or as 20.0, so only the first two characters are compared.
  // The refused 25 would show here.
  EXPECT_EQ(text("SELECT CAST(amount AS TEXT) FROM cash_movements WHERE id = 'm1'").substr(0, 2), "20");
}

KR_BOTH_DIALECTS(PostingGuards);

}  // namespace
}  // namespace kr::db
