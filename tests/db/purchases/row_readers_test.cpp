// The small readers other areas use on their own connection: a product's
// cost with its fallback, and the work sessions of one business day.
#include <gtest/gtest.h>

#include "db/cash/work_session_store.h"
#include "db/stock/product_cost.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using RowReadersTest = StockTest;

// The cost is 12.5 for p1 and 0 for p2, which was added without one. An unknown product also gives
// 0 instead of an error, so a caller can't tell it from a product that costs nothing.
TEST_P(RowReadersTest, ProductCostFallsBackToZero) {
  add_product("p1", 0, 12.5);
  add_product("p2");
  db().run([](db::Connection& c) {
    EXPECT_EQ(stock::product_cost_fallback(c, "p1"), 12.5);
    EXPECT_EQ(stock::product_cost_fallback(c, "p2"), 0);
    EXPECT_EQ(stock::product_cost_fallback(c, "ghost"), 0);
  });
}

TEST_P(RowReadersTest, WorkSessionsOfADayLatestStartFirst) {
  EXPECT_TRUE(cash::work_sessions_by_date(db(), "2024-05-01").empty());
  db().run([](db::Connection& c) {
    // The starts are 08:00, 12:00 and 10:00 for a, b and c, so the expected b, c, a matches
    // neither the insert order nor the id order in either direction. Closed and active sessions
    // and both registers are listed; only d, a day later, is left out.
    c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status) "
              "VALUES ('a', 'u1', 'Ana', 'r1', '2024-05-01', '2024-05-01T08:00:00Z', 'closed'), "
              "('b', 'u2', 'Bruno', 'r1', '2024-05-01', '2024-05-01T12:00:00Z', 'active'), "
              "('c', 'u1', 'Ana', 'r2', '2024-05-01', '2024-05-01T10:00:00Z', 'active'), "
              "('d', 'u1', 'Ana', 'r3', '2024-05-02', '2024-05-02T08:00:00Z', 'active')");
  });
  std::vector<std::string> ids;
  for (const auto& s : cash::work_sessions_by_date(db(), "2024-05-01")) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
}

KR_BOTH_DIALECTS(RowReadersTest);

}  // namespace
}  // namespace kr::test
