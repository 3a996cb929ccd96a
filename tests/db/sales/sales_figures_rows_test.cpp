// The sales figures read from the database on both dialects: the sales of
// the range by business date (or timestamp), each line costed at its stored
// cost, and categories taken from the catalogue.
#include <gtest/gtest.h>

#include "db/sales/sale_store.h"
#include "db/sales/sales_figures_rows.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class SalesFiguresRows : public StockTest {
 protected:
  void put(const std::string& id, const std::string& date, double total, const std::string& method,
           std::optional<std::vector<std::string>> refunded = std::nullopt) {
    sales::Sale s;
    s.id = id;
    s.timestamp = date + "T10:00:00Z";
    s.businessDate = date;
    s.paymentMethod = method;
    s.cashierId = "u1";
    s.cashierName = "Ana";
    for (const auto& [pid, price] : std::vector<std::pair<std::string, double>>{{"p1", 60}, {"p2", 40}}) {
      sales::SaleItem it;
      it.id = pid;
      it.name = "Article " + pid;
      it.quantity = 1;
      it.price = price;
      it.cost = price / 2;
      s.items.push_back(it);
    }
    s.subtotal = 100;
    s.total = total;
    s.refundedItems = std::move(refunded);
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
};

TEST_P(SalesFiguresRows, FiguresOfTheRangeWithCategories) {
  add_product("p1");
  add_product("p2");
  db().run([](db::Connection& c) { c.execute("UPDATE products SET category = 'Boissons' WHERE id = 'p1'"); });
  put("in", "2026-03-05", 100, "cash");
  put("part", "2026-03-06", 100, "card", std::vector<std::string>{"p2"});
  put("out", "2026-04-01", 100, "cash");

  const auto r = sales::sales_figures_rows(db(), "2026-03-31", "2026-03-01", std::nullopt);
  EXPECT_DOUBLE_EQ(r.summary.grossRevenue, 200);
  EXPECT_DOUBLE_EQ(r.summary.netRevenue, 160);
  EXPECT_DOUBLE_EQ(r.summary.refunds, 40);
  EXPECT_DOUBLE_EQ(r.summary.cost, 80);  // 30 + 20, then 30
  EXPECT_EQ(r.summary.ticketCount, 2u);
  EXPECT_EQ(r.periods.size(), 31u);  // 31 days: by day
  ASSERT_EQ(r.categories.size(), 2u);
  EXPECT_EQ(r.categories[0].label, "Boissons");
  EXPECT_DOUBLE_EQ(r.categories[0].quantity, 2);
  EXPECT_EQ(r.categories[1].label, "");
  EXPECT_DOUBLE_EQ(r.categories[1].quantity, 1);
  EXPECT_DOUBLE_EQ(r.payments[1].figures.netRevenue, 60);

  // Bounds that are no dates take every sale, and leave no periods.
  const auto all = sales::sales_figures_rows(db(), "mars", "avril", reports::Aggregation::Month);
  EXPECT_DOUBLE_EQ(all.summary.grossRevenue, 0);  // every sale read, none between the two words
  EXPECT_TRUE(all.periods.empty());
  const auto wide = sales::sales_figures_rows(db(), "2026-01-01", "2026-12-31", std::nullopt);
  EXPECT_DOUBLE_EQ(wide.summary.grossRevenue, 300);
  ASSERT_EQ(wide.periods.size(), 53u);  // 365 days: by week, from the Monday before 1 January
  EXPECT_EQ(wide.periods.front().key, "2025-12-29");
}

KR_BOTH_DIALECTS(SalesFiguresRows);

}  // namespace
}  // namespace kr::test
