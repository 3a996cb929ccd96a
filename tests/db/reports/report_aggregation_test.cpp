// The sales-figures computation: per-sale figures (refunds, scaling, money
// paid back), granularity and buckets, grouping by category, line, cashier
// and payment method.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/reports/report_aggregation.h"

namespace kr::test {
namespace {

using reports::Aggregation;
using reports::ReportProduct;
using reports::ReportSale;
using reports::ReportSaleItem;

ReportSaleItem item(std::string id, double qty, double price, std::optional<double> cost = std::nullopt) {
  return ReportSaleItem{cost, id, "name-" + id, qty, price};
}

ReportSale sale(std::string date, double total, std::vector<ReportSaleItem> items, std::string method = "cash",
                std::string cashier_id = "u1", std::string cashier_name = "Ana") {
  ReportSale s;
  s.timestamp = date + "T10:00:00Z";
  s.businessDate = date;
  s.total = total;
  s.items = std::move(items);
  s.paymentMethod = std::move(method);
  s.cashierId = std::move(cashier_id);
  s.cashierName = std::move(cashier_name);
  return s;
}

sales::SalesFigures report(const std::vector<ReportSale>& sales, std::optional<Aggregation> g = Aggregation::Day,
                           std::string from = "2024-03-01", std::string to = "2024-03-31",
                           const std::vector<ReportProduct>& products = {}) {
  return reports::aggregate_report_days(sales, products, from, to, g);
}

TEST(ReportAggregation, NoSalesListsEveryEmptyBucket) {
  const auto r = report({}, std::nullopt, "2024-03-01", "2024-03-10");
  EXPECT_EQ(r.summary.ticketCount, 0u);
  EXPECT_EQ(r.summary.grossRevenue, 0);
  EXPECT_EQ(r.summary.averageTicket, 0);
  ASSERT_EQ(r.periods.size(), 10u);
  EXPECT_EQ(r.periods.front().key, "2024-03-01");
  EXPECT_EQ(r.periods.back().key, "2024-03-10");
  EXPECT_EQ(r.dailyPeriods.size(), 10u);
  EXPECT_TRUE(r.categories.empty() && r.productLines.empty() && r.cashiers.empty());
  ASSERT_EQ(r.payments.size(), 3u);
  EXPECT_EQ(r.payments[0].paymentMethod, "cash");
  EXPECT_EQ(r.payments[1].paymentMethod, "card");
  EXPECT_EQ(r.payments[2].paymentMethod, "credit");
}

TEST(ReportAggregation, AutomaticGranularityByRangeLength) {
  struct Case {
    std::string from, to;
    std::size_t periods;  // day: one per day; week: Mondays; month: firsts
    std::string first_key;
  };
  const Case cases[] = {
      {"2024-01-01", "2024-02-14", 45, "2024-01-01"},   // 45 days: by day
      {"2024-01-01", "2024-02-15", 7, "2024-01-01"},    // 46 days: by week (2024-01-01 is a Monday)
      {"2024-01-03", "2025-01-06", 54, "2024-01-01"},   // 370 days: by week, first bucket before lo
      {"2024-01-03", "2025-01-07", 13, "2024-01-01"},   // 371 days: by month
      {"2024-02-15", "2024-01-01", 7, "2024-01-01"},    // swapped: as 46 days
      {"mars", "2024-01-01", 0, ""},                   // no date: day, no periods
  };
  for (const auto& c : cases) {
    const auto r = report({}, std::nullopt, c.from, c.to);
    EXPECT_EQ(r.periods.size(), c.periods) << c.from << ".." << c.to;
    if (c.periods) EXPECT_EQ(r.periods.front().key, c.first_key) << c.from << ".." << c.to;
  }
  EXPECT_EQ(reports::report_range_days("2024-01-01", "2025-01-04").size(), 370u);
}

TEST(ReportAggregation, SwappedRangeGivesTheSameReport) {
  const std::vector<ReportSale> sales = {sale("2024-03-05", 10, {item("a", 1, 10)}),
                                         sale("2024-04-01", 99, {item("a", 1, 99)})};
  const auto a = report(sales, std::nullopt, "2024-03-01", "2024-03-31");
  const auto b = report(sales, std::nullopt, "2024-03-31", "2024-03-01");
  EXPECT_EQ(a.summary.grossRevenue, 10);
  EXPECT_EQ(b.summary.grossRevenue, 10);
  EXPECT_EQ(a.periods.size(), b.periods.size());
}

TEST(ReportAggregation, SaleFiguresTable) {
  struct Case {
    const char* name;
    ReportSale s;
    double gross, net, refunds, cost, margin;
    unsigned tickets;
  };
  ReportSale full = sale("2024-03-05", 100, {item("a", 1, 100, 30)});
  full.fullyRefunded = true;
  ReportSale partial = sale("2024-03-05", 120, {item("a", 1, 100, 20), item("b", 1, 50, 10)});
  partial.refundedItems = std::vector<std::string>{"b"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"fully refunded", full, 100, 0, 100, 0, 0, 0},
      {"scaled 120 over 100+50, second refunded", partial, 120, 80, 40, 20, 60, 1},
      {"no positive line, total 10", sale("2024-03-05", 10, {item("a", 0, 5), item("b", 2, -3)}), 10, 0, 10, 0, 0, 0},
      {"paid back -30", sale("2024-03-05", -30, {item("a", -1, 20, 5), item("b", -1, 10, 5)}), 0, -30, 30, -10, -20,
       0},
      {"paid back, no weights: by quantity", sale("2024-03-05", -30, {item("a", 1, 0), item("b", 2, 0)}), 0, -30, 30,
       0, -30, 0},
      {"non-finite total counts as 0", sale("2024-03-05", nan, {item("a", 1, 10)}), 0, 0, 0, 0, 0, 0},
      {"non-finite cost counts as 0", sale("2024-03-05", 10, {item("a", 1, 10, inf)}), 10, 10, 0, 0, 10, 1},
      {"plain sale with cost", sale("2024-03-05", 50, {item("a", 5, 10, 4)}), 50, 50, 0, 20, 30, 1},
  };
  for (const auto& c : cases) {
    const auto r = report({c.s});
    EXPECT_DOUBLE_EQ(r.summary.grossRevenue, c.gross) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.netRevenue, c.net) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.recognizedRevenue, c.net) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.refunds, c.refunds) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.cost, c.cost) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.margin, c.margin) << c.name;
    EXPECT_DOUBLE_EQ(r.summary.profit, c.margin) << c.name;
    EXPECT_EQ(r.summary.ticketCount, c.tickets) << c.name;
  }
}

// The margins are the books' ones: the price before VAT and stamp duty, less
// the cost; the turnover keeps what was paid. Each amount is on the cent
// once summed, never the fraction the VAT's shares leave.
TEST(ReportAggregation, MarginsAreBeforeTax) {
  auto taxed = [](std::string id, double qty, double price, double cost, double rate) {
    ReportSaleItem it = item(std::move(id), qty, price, cost);
    it.vatRate = rate;
    return it;
  };
  ReportSale two_rates = sale("2024-03-05", 159.5, {taxed("a", 1, 119, 40, 19), taxed("b", 3, 13.5, 4.1, 9)});
  ReportSale stamped = sale("2024-03-06", 120.19, {taxed("a", 1, 119, 40, 19)});
  stamped.stampDuty = 1.19;
  const auto r = report({two_rates, stamped});
  EXPECT_NEAR(r.summary.netRevenue, 159.5 + 120.19, 1e-9);
  EXPECT_EQ(r.summary.margin, 144.86);  // (100 + 37.155963302752 - 52.3) + (100 - 40)
  EXPECT_EQ(r.summary.profit, r.summary.margin);
  ASSERT_EQ(r.productLines.size(), 2u);
  EXPECT_EQ(r.productLines[0].margin, (100 - 40) * 2);
  EXPECT_EQ(r.productLines[1].margin, 24.86);  // 37.155963302752 - 12.3
  EXPECT_EQ(r.productLines[1].revenue, 40.5);
  // The rate is the margin's share of what was sold before VAT: 60 on 100 for
  // the stamped sale alone, not 60 on 120.19.
  EXPECT_DOUBLE_EQ(report({stamped}).summary.marginPercent, 60);
  // A line whose VAT leaves a long fraction: 1 417,22 at 19 % earns 1 190,94.
  const auto one = report({sale("2024-03-07", 1417.22, {taxed("c", 1, 1417.22, 0, 19)})});
  EXPECT_EQ(one.summary.margin, 1190.94);
  EXPECT_EQ(one.categories.at(0).margin, 1190.94);
  // A ticket that sells at one rate and takes back at another: each line's
  // VAT with its sign, as the books take it. 84.03 − 60 and −30 + 20.
  const auto mixed = report({sale("2024-03-08", 70, {taxed("a", 1, 100, 60, 19), taxed("b", -1, 30, 20, 0)})});
  EXPECT_EQ(mixed.summary.margin, 14.03);
  // Giving back more than it sells: −100 at 19 % and +30 at 0 %, −54.03
  // before tax, less the cost of 30 − 60.
  const auto back = report({sale("2024-03-09", -70, {taxed("a", 1, 30, 30, 0), taxed("b", -1, 100, 60, 19)})});
  EXPECT_EQ(back.summary.margin, -24.03);
}

TEST(ReportAggregation, LinesSkipRefundsAndKeepNegativeRevenue) {
  ReportSale partial = sale("2024-03-05", 120, {item("a", 1, 100, 20), item("b", 1, 50, 10)});
  partial.refundedItems = std::vector<std::string>{"b"};
  ReportSale full = sale("2024-03-06", 100, {item("c", 1, 100)});
  full.fullyRefunded = true;
  const ReportSale back = sale("2024-03-07", -30, {item("a", -1, 30, 20)});
  const std::vector<ReportProduct> products = {{"a", "x", "Old"}, {"a", "y", "Boissons"}, {"zz", "name-b", "Par nom"}};
  const auto r = report({partial, full, back}, Aggregation::Day, "2024-03-01", "2024-03-31", products);
  ASSERT_EQ(r.productLines.size(), 1u);  // b and c were refunded
  EXPECT_EQ(r.productLines[0].label, "name-a");
  EXPECT_DOUBLE_EQ(r.productLines[0].quantity, 0);
  EXPECT_DOUBLE_EQ(r.productLines[0].revenue, 80 - 30);
  EXPECT_DOUBLE_EQ(r.productLines[0].cost, 0);
  EXPECT_DOUBLE_EQ(r.productLines[0].margin, 50);
  ASSERT_EQ(r.categories.size(), 1u);
  EXPECT_EQ(r.categories[0].label, "Boissons");  // the later product of a shared id wins

  // By name when the id is unknown, else the empty label.
  const auto named = report({sale("2024-03-05", 30, {item("b", 1, 10), item("q", 1, 20)})}, Aggregation::Day,
                            "2024-03-01", "2024-03-31", products);
  ASSERT_EQ(named.categories.size(), 2u);
  EXPECT_EQ(named.categories[0].label, "Par nom");
  EXPECT_EQ(named.categories[1].label, "");
  EXPECT_DOUBLE_EQ(named.categories[1].revenue, 20);
}

TEST(ReportAggregation, BucketsByWeekAndMonth) {
  EXPECT_EQ(reports::report_bucket_key(Aggregation::Week, "2024-03-31"), "2024-03-25");  // a Sunday
  EXPECT_EQ(reports::report_bucket_key(Aggregation::Month, "2024-03-31"), "2024-03-01");
  EXPECT_EQ(reports::report_bucket_key(Aggregation::Week, "2024-03-25"), "2024-03-25");
  EXPECT_EQ(reports::report_bucket_key(Aggregation::Day, "2024-03-31"), "2024-03-31");
  EXPECT_EQ(reports::report_bucket_key(Aggregation::Month, "mars 2024!"), "mars 2024!");
  EXPECT_EQ(reports::report_date_prefix("2024-02-31"), reports::report_date_prefix("2024-03-02"));
  EXPECT_FALSE(reports::report_date_prefix("2024-13-01"));
  EXPECT_FALSE(reports::report_date_prefix("2024-03-3"));
  EXPECT_EQ(reports::report_date_prefix("1970-01-01T00:00"), 0);

  const auto r = report({sale("2024-03-31", 10, {item("a", 1, 10)}), sale("2024-03-25", 5, {item("a", 1, 5)})},
                        Aggregation::Week);
  ASSERT_FALSE(r.periods.empty());
  EXPECT_EQ(r.periods.front().key, "2024-02-26");  // the week of 1 March starts in February
  const auto week = std::find_if(r.periods.begin(), r.periods.end(), [](auto& p) { return p.key == "2024-03-25"; });
  ASSERT_NE(week, r.periods.end());
  EXPECT_DOUBLE_EQ(week->figures.grossRevenue, 15);
  EXPECT_EQ(week->figures.ticketCount, 2u);
  EXPECT_DOUBLE_EQ(week->figures.averageTicket, 7.5);
  EXPECT_EQ(r.dailyPeriods.size(), 31u);
}

TEST(ReportAggregation, SalesOutsideTheRangeOrItsBucketsAreLeftOutWhereDue) {
  ReportSale undated = sale("", 7, {item("a", 1, 7)});
  undated.timestamp = "2024-03-03T08:00:00Z";  // counts by its timestamp
  ReportSale odd = sale("2024-03-1x", 4, {item("a", 1, 4)});  // in range as text, in no bucket
  const auto r = report({sale("2024-02-29", 100, {item("a", 1, 100)}), undated, odd});
  EXPECT_DOUBLE_EQ(r.summary.grossRevenue, 11);
  double in_periods = 0;
  for (const auto& p : r.dailyPeriods) in_periods += p.figures.grossRevenue;
  EXPECT_DOUBLE_EQ(in_periods, 7);
  EXPECT_DOUBLE_EQ(r.payments[0].figures.grossRevenue, 11);
}

TEST(ReportAggregation, CashiersAndPayments) {
  const auto r = report({sale("2024-03-05", 10, {item("a", 1, 10)}, "card", "u1", "Ana"),
                         sale("2024-03-05", 20, {item("a", 1, 20)}, "cash", "u1", "Ana B."),
                         sale("2024-03-05", 30, {item("a", 1, 30)}, "cheque", "", "Sami"),
                         sale("2024-03-05", 40, {item("a", 1, 40)}, "credit", "", "Sami")});
  ASSERT_EQ(r.cashiers.size(), 2u);
  EXPECT_EQ(r.cashiers[0].id, "u1");
  EXPECT_EQ(r.cashiers[0].name, "Ana");  // the group's first sale names it
  EXPECT_DOUBLE_EQ(r.cashiers[0].figures.grossRevenue, 30);
  EXPECT_EQ(r.cashiers[1].id, "Sami");
  EXPECT_DOUBLE_EQ(r.cashiers[1].figures.grossRevenue, 70);
  EXPECT_DOUBLE_EQ(r.payments[0].figures.grossRevenue, 20);  // cash
  EXPECT_DOUBLE_EQ(r.payments[1].figures.grossRevenue, 10);  // card
  EXPECT_DOUBLE_EQ(r.payments[2].figures.grossRevenue, 40);  // credit; the cheque is in no entry
  EXPECT_DOUBLE_EQ(r.summary.grossRevenue, 100);
  EXPECT_DOUBLE_EQ(r.summary.marginPercent, 100);
}

}  // namespace
}  // namespace kr::test
