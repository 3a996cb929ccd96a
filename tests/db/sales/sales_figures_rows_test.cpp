// The sales figures read from the database on both dialects: the sales of
// the range by business date (or timestamp), each line costed at its stored
// cost, and categories taken from the catalogue.
#include <gtest/gtest.h>

#include "db/json/record.h"
#include "db/reports/report_aggregation.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/sales/sales_figures_json.h"
#include "db/sales/sales_figures_rows.h"
#include "db/sales/sale_refund.h"
#include "tests/db/sales/open_till_fixture.h"
#include "tests/db/sales/sale_line.h"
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

// Figures of more sales than are summed at once: the same to the bit as
// the whole range's sales aggregated in one piece, with the catalogue of
// every article; articles first met in a later batch, and lines of a
// deleted article named like two others (the table's last row of that
// name gives the category).
TEST_P(SalesFiguresRows, ManySalesGiveTheFiguresOfTheWholeRange) {
  for (const char* id : {"p1", "p2", "p3", "p4"}) add_product(id);
  db().run([](db::Connection& c) {
    c.execute("UPDATE products SET category = 'Boissons' WHERE id IN ('p1', 'p3')");
    c.execute("UPDATE products SET name = 'Sel', category = 'Épicerie' WHERE id = 'p2'");
    c.execute("UPDATE products SET name = 'Sel', category = 'Sel fin' WHERE id = 'p4'");
    const bool pg = c.is_postgres();
    const std::string series = pg ? "generate_series(1, 4500) i"
                                  : "(WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 4500) "
                                    "SELECT i FROM k)";
    const std::string day = pg ? "to_char(DATE '2026-03-01' + (i % 20)::int, 'YYYY-MM-DD')"
                               : "date('2026-03-01', '+' || (i % 20) || ' days')";
    c.execute("INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
              "cashier_name, cashier_id) SELECT 'm' || i, " + day + " || 'T10:00:00.000Z', " + day + ", "
              "CASE WHEN i < 3000 THEN '[{\"id\":\"p1\",\"name\":\"Eau\",\"quantity\":2,\"price\":1.3,\"cost\":0.7}]' "
              "ELSE '[{\"id\":\"p3\",\"name\":\"Jus\",\"quantity\":1,\"price\":2.1,\"cost\":1.1},"
              "{\"id\":\"gone\",\"name\":\"Sel\",\"quantity\":3,\"price\":0.35,\"cost\":0.1}]' END, "
              "2.6, CASE WHEN i % 7 = 0 THEN -2.6 ELSE 2.6 + (i % 3) * 0.01 END, "
              "CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' ELSE 'credit' END, "
              "'Caissier ' || (i % 5), 'u' || (i % 5) FROM " + series, {});
  });
  const auto whole = [&](std::optional<reports::Aggregation> g) {
    std::vector<reports::ReportSale> sales;
    for (auto& s : sales::sales_between_dates(db(), "2026-03-01", "2026-03-31")) {
      reports::ReportSale r;
      r.timestamp = s.timestamp;
      for (const auto& it : s.items)
        r.items.push_back(reports::ReportSaleItem{it.cost, it.id, it.name, it.quantity, it.price, it.vatRate});
      r.paymentMethod = s.paymentMethod;
      r.cashierName = s.cashierName;
      r.cashierId = s.cashierId;
      r.businessDate = s.businessDate;
      r.refundedItems = s.refundedItems;
      r.total = s.total;
      r.stampDuty = s.stampDuty;
      r.fullyRefunded = s.fullyRefunded.value_or(false);
      sales.push_back(std::move(r));
    }
    const auto products = db().run([](db::Connection& c) {
      return c.list(c.pick("SELECT id, name, category FROM products ORDER BY rowid",
                           "SELECT id, name, category FROM products ORDER BY ctid"),
                    {}, [](const db::Row& r) { return reports::ReportProduct{r.text(0), r.text(1), r.opt_text(2)}; });
    });
    return reports::aggregate_report_days(sales, products, "2026-03-01", "2026-03-31", g);
  };
  for (const auto g : {std::optional<reports::Aggregation>{}, std::optional(reports::Aggregation::Week)}) {
    const auto streamed = sales::sales_figures_rows(db(), "2026-03-01", "2026-03-31", g);
    EXPECT_EQ(json::to_json_text(streamed), json::to_json_text(whole(g)));
  }
  const auto r = sales::sales_figures_rows(db(), "2026-03-01", "2026-03-31", std::nullopt);
  ASSERT_EQ(r.categories.size(), 2u);
  EXPECT_EQ(r.categories[0].label, "Boissons");
  EXPECT_EQ(r.categories[1].label, "Sel fin");
  EXPECT_EQ(r.cashiers.size(), 5u);
}

// A return counts on its own day at the cost of the very lines it takes
// back: a sale listing one article twice, from two cost layers, gives back
// each line's cost and VAT, as the books take them back.
TEST_P(SalesFiguresRows, AReturnTakesBackTheCostOfEachLineItReturns) {
  add_product("p1");
  sales::Sale s;
  s.id = "twice";
  s.timestamp = "2026-03-06T10:00:00Z";
  s.businessDate = "2026-03-06";
  s.paymentMethod = "cash";
  s.cashierId = "u1";
  s.cashierName = "Ana";
  for (const auto& [cost, rate] : std::vector<std::pair<double, double>>{{10, 0}, {30, 19}}) {
    sales::SaleItem it;
    it.id = "p1";
    it.name = "Article p1";
    it.quantity = 1;
    it.price = 60;
    it.cost = cost;
    it.vatRate = rate;
    s.items.push_back(it);
  }
  s.subtotal = 120;
  s.total = 120;
  s.refundedItems = std::vector<std::string>{"p1"};
  s.fullyRefunded = true;
  db().run([&](db::Connection& c) {
    sales::sale_upsert(c, s);
    c.execute("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, "
              "reason, refund_method, register_id, business_date, total) VALUES ('ret', 'RET-1', 'twice', "
              "'2026-03-07T09:00:00Z', 'u1', 'Ana', 'Retour', 'cash', 'reg', '2026-03-07', 120)");
    c.execute("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, "
              "quantity, unit_amount, total) VALUES ('ret', 1, 1, 'p1', 'Article p1', 1, 60, 60), "
              "('ret', 2, 2, 'p1', 'Article p1', 1, 60, 60)");
  });
  const auto r = sales::sales_figures_rows(db(), "2026-03-07", "2026-03-07", std::nullopt);
  EXPECT_DOUBLE_EQ(r.summary.refunds, 120);
  EXPECT_DOUBLE_EQ(r.summary.cost, -40);  // 10 and 30 back into the stock
  // 60 before tax on the first line, 60 / 1.19 on the second, less the cost.
  EXPECT_NEAR(r.summary.margin, 40 - 60 - 60 / 1.19, 0.006);
  // Taken back whole: no ticket of a range that holds its return, a ticket
  // of its own day as that day was closed.
  struct Range {
    const char* from;
    const char* to;
    double net;
    unsigned tickets;
  };
  for (const Range& g : {Range{"2026-03-06", "2026-03-06", 120, 1}, Range{"2026-03-06", "2026-03-07", 0, 0},
                         Range{"2026-03-07", "2026-03-06", 0, 0}}) {
    const auto f = sales::sales_figures_rows(db(), g.from, g.to, std::nullopt);
    EXPECT_DOUBLE_EQ(f.summary.netRevenue, g.net) << g.from << " " << g.to;
    EXPECT_EQ(f.summary.ticketCount, g.tickets) << g.from << " " << g.to;
  }
}

KR_BOTH_DIALECTS(SalesFiguresRows);

// A sale brought in from the older application with a line already given
// back there (its mark, no return document), whose other line is taken back
// at the till the next day: its own day keeps what it had sold once that
// first line was gone, and the return counts on its day.
class SalesFiguresOlderRefunds : public OpenTillTest {};

TEST_P(SalesFiguresOlderRefunds, AMarkNoReturnCarriesStaysOffItsDay) {
  open_day();
  add_product("A", 10);
  add_product("B", 10);
  sales::Sale s = day_sale("old");
  s.timestamp = "2024-04-30T10:00:00Z";
  s.businessDate = "2024-04-30";
  s.sessionId.reset();
  s.shiftId.reset();
  s.items = {line("A", 1, 60), line("B", 1, 40)};
  s.subtotal = 100;
  s.total = 100;
  s.refundedItems = std::vector<std::string>{"A"};
  db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  const auto net = [&](const char* from, const char* to) {
    return sales::sales_figures_rows(db(), from, to, std::nullopt).summary.netRevenue;
  };
  ASSERT_DOUBLE_EQ(net("2024-04-30", "2024-04-30"), 40);

  sales::sale_refund_items_post(db(), {"old", "r1", "2024-05-01T12:00:00.000Z", "m1", "Chef", "Retour client", {}},
                                {"B"});
  EXPECT_DOUBLE_EQ(net("2024-04-30", "2024-04-30"), 40);
  EXPECT_DOUBLE_EQ(net("2024-05-01", "2024-05-01"), -40);
  EXPECT_DOUBLE_EQ(net("2024-04-30", "2024-05-01"), 0);
}

KR_BOTH_DIALECTS(SalesFiguresOlderRefunds);

}  // namespace
}  // namespace kr::test
