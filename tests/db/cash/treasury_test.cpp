// The treasury reads: the business days and what each permission shows of
// a cash report.
#include <gtest/gtest.h>

#include "db/cash/treasury.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {
namespace {

// Checks which figures of a cash report each permission uncovers, on a report built in memory,
// then which dates the list of business days holds, on both dialects. The masked figures are
// optionals, so a hidden one is absent rather than zero.
TEST(TreasurySummaryMasks, EachPermissionOpensItsGroup) {
  cash::CashReport r;
  r.businessDate = "2025-03-01";
  r.openingFloat = 100;
  r.salesRevenue = 50;
  r.saleCount = 2;
  r.custodyExpected = 140;
  r.counted = 139;
  r.totalVariance = -1;
  r.movementCount = 3;
  struct Case {
    // The first three fields are the flags passed in, the last three the groups that must then
    // appear. The day flag opens all three groups; sales and expected open just their own, and
    // neither shows the count or variance.
    bool sales, expected, day;
    bool sales_shown, expected_shown, count_shown;
  } cases[] = {
      {false, false, false, false, false, false},
      {true, false, false, true, false, false},
      {false, true, false, false, true, false},
      {false, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    auto s = cash::treasury_summary_of(r, c.sales, c.expected, c.day);
    EXPECT_EQ(s.openingFloat, 100);
    EXPECT_EQ(s.movementCount, 3);
    EXPECT_EQ(s.businessDate, "2025-03-01");
    EXPECT_EQ(s.salesRevenue.has_value(), c.sales_shown);
    EXPECT_EQ(s.saleCount.has_value(), c.sales_shown);
    // The report never sets netSales, yet it must be present when sales are shown: the permission
    // decides, not the amount.
    EXPECT_EQ(s.netSales.has_value(), c.sales_shown);
    EXPECT_EQ(s.custodyExpected.has_value(), c.expected_shown);
    EXPECT_EQ(s.deposits.has_value(), c.expected_shown);
    EXPECT_EQ(s.handoverAdjustment.has_value(), c.expected_shown);
    EXPECT_EQ(s.counted.has_value(), c.count_shown);
    EXPECT_EQ(s.totalVariance.has_value(), c.count_shown);
  }
}

class TreasuryDaysTest : public CashFixture {};

TEST_P(TreasuryDaysTest, DaysThatSawAnythingNewestFirst) {
  EXPECT_TRUE(cash::list_business_days(db()).empty());
  open_day("reg-1", 10.0, "2025-03-01");
  start(ana_, "Ana", "reg-2", "2025-03-03");
  db().run([](db::Connection& c) {
    // Row m has an empty date and must not appear as a day. Row n is written last but has the
    // earliest date, so it must come last.
    c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, business_date) "
              "VALUES ('m', 'add', 1, 't', '', 'u', 'U', ''), ('n', 'add', 1, 't', '', 'u', 'U', '2025-02-02')");
  });
  EXPECT_EQ(cash::list_business_days(db()), (std::vector<std::string>{"2025-03-03", "2025-03-01", "2025-02-02"}));
}

KR_BOTH_DIALECTS(TreasuryDaysTest);

}  // namespace
}  // namespace kr::test
